// The application object: one static instance per program, started by the layer's
// WinMain.
#pragma once

#include <windows.h>

namespace win {

class CDialog;

class CWinApp
{
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Returns FALSE to end the program at once; TRUE runs a message loop until WM_QUIT.
    virtual BOOL InitInstance() = 0;

    // The program's one application object, or null before it is constructed.
    static CWinApp* Get();

    CDialog* m_pMainWnd = nullptr;
};

}  // namespace win
