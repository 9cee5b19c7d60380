#include "TelvarDlg.h"

#include "AboutDlg.h"
#include "XZDlg.h"
#include "resource.h"

CTelvarDlg::CTelvarDlg(IConverterPlatform* pPlatform, HWND hParent)
    : CDialog(IDD_TELVAR_DIALOG, hParent), m_winPlatform(*this),
      m_converter(pPlatform ? *pPlatform : static_cast<IConverterPlatform&>(m_winPlatform)),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME)))
{
}

void CTelvarDlg::DoDataExchange(win::CDataExchange& dx)
{
    CDialog::DoDataExchange(dx);
    win::DDX_Text(dx, IDC_MEASURE_FILE, m_converter.m_strMeasureFile);
    win::DDX_Text(dx, IDC_COORD_FILE, m_converter.m_strCoordFile);
    win::DDX_Text(dx, IDC_OUTPUT_FILE, m_converter.m_strOutputFile);
}

BOOL CTelvarDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    HMENU hSysMenu = ::GetSystemMenu(m_hWnd, FALSE);
    if (hSysMenu) {
        char szAbout[256] = "";
        if (::LoadStringA(::GetModuleHandleA(nullptr), IDS_ABOUTBOX, szAbout, sizeof szAbout) > 0 && szAbout[0]) {
            ::AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, szAbout);
        }
    }

    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_converter.m_nRecordCount = 0;
    m_converter.m_bMeasureLoaded = 0;
    m_converter.m_bCoordLoaded = 0;
    m_converter.m_bOutputChosen = 0;
    g_nOutputFormat = 0;

    return TRUE;  // focus to the first control in tab order, the measurement "浏览"
}

bool CTelvarDlg::OnSysCommand(UINT nId, LPARAM)
{
    if ((nId & 0xFFF0) == IDM_ABOUTBOX) {
        OnAbout();
        return true;
    }
    return false;
}

bool CTelvarDlg::OnPaint()
{
    if (!::IsIconic(m_hWnd))
        return false;

    PAINTSTRUCT ps;
    HDC hDC = ::BeginPaint(m_hWnd, &ps);
    ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);

    int cxIcon = ::GetSystemMetrics(SM_CXICON);
    int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    int x = (rc.right - rc.left - cxIcon + 1) / 2;
    int y = (rc.bottom - rc.top - cyIcon + 1) / 2;
    ::DrawIcon(hDC, x, y, m_hIcon);

    ::EndPaint(m_hWnd, &ps);
    return true;
}

HICON CTelvarDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

bool CTelvarDlg::OnButtonClicked(WORD nId)
{
    switch (nId) {
    case IDC_BROWSE_MEASURE:
        m_converter.OnBrowseMeasure();
        return true;
    case IDC_BROWSE_COORD:
        m_converter.OnBrowseCoord();
        return true;
    case IDC_BROWSE_OUTPUT:
        m_converter.OnBrowseOutput();
        return true;
    case IDC_START_CONVERT:
        m_converter.OnStartConvert();
        return true;
    case IDC_ABOUT:
        OnAbout();
        return true;
    case IDC_OUTPUT_FORMAT:
        OnOutputFormat();
        return true;
    case IDC_CONTINUE_CONVERT:
        m_converter.OnContinueConvert();
        return true;
    }
    return CDialog::OnButtonClicked(nId);
}

void CTelvarDlg::OnOutputFormat()
{
    CXZDlg dlg;
    if (dlg.DoModal() == IDOK)
        g_nOutputFormat = dlg.m_nFormat;
}

void CTelvarDlg::OnAbout()
{
    CAboutDlg dlg;
    dlg.DoModal();
}
