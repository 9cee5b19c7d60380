#include "Telvar.h"

#include "TelvarDlg.h"

// The one application object; the layer's WinMain starts it.
static CTelvarApp theApp;

BOOL CTelvarApp::InitInstance()
{
    // The common controls and the three-dimensional look need no call here: the
    // dialogs use only standard controls, drawn in the system's look.
    CTelvarDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // The window has closed: end the program instead of running a message loop.
    return FALSE;
}
