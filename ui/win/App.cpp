#include "App.h"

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
    // InitInstance returns when the main window has closed; its result is not used.
    return win::RunReportingErrors(nullptr, [pApp] { pApp->InitInstance(); }) ? 0 : 1;
}
