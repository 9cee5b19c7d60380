#include "Telvar.h"

#include "TelvarDlg.h"

#include <commctrl.h>

// The one application object; the layer's WinMain starts it.
static CTelvarApp theApp;

BOOL CTelvarApp::InitInstance()
{
    // The manifest asks for Common Controls 6 (visual styles); loading it before the
    // first dialog is what Windows asks of such programs.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);

    CTelvarDlg dlg;
    dlg.DoModal();

    // The window has closed: end the program instead of running a message loop.
    return FALSE;
}
