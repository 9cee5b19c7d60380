// The application object: one static instance per program, started by the layer's
// WinMain.
#pragma once

#include <windows.h>

namespace win {

class CWinApp
{
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs the program, typically a modal main window, and returns FALSE: the program
    // ends when it returns, as there is no message loop of its own.
    virtual BOOL InitInstance() = 0;

    // The program's one application object, or null before it is constructed.
    static CWinApp* Get();
};

}  // namespace win
