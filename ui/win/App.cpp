#include "App.h"

#include <exception>
#include <string>

#include "Dialog.h"

namespace win {

namespace {
CWinApp* g_pApp = nullptr;
}

CWinApp::CWinApp()
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

CWinApp* CWinApp::Get()
{
    return g_pApp;
}

}  // namespace win

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    win::CWinApp* pApp = win::CWinApp::Get();
    if (!pApp)
        return 1;
    try {
        if (!pApp->InitInstance())
            return 0;
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        return static_cast<int>(msg.wParam);
    } catch (const std::exception& e) {
        std::string text = "Unexpected error: ";
        text += e.what();
        ::MessageBoxA(nullptr, text.c_str(), win::ExecutableTitle().c_str(), MB_OK | MB_ICONERROR);
    }
    return 1;
}
