#include "Dialog.h"

#include <stdexcept>
#include <vector>

namespace win {

namespace {

// The innermost dialog that runs modally on this thread: the default owner of the
// next one, and the one that F1 asks help for.
thread_local CDialog* t_pRunning = nullptr;
thread_local HHOOK t_hMsgFilter = nullptr;

bool KeyDown(int nVirtKey)
{
    return (::GetKeyState(nVirtKey) & 0x8000) != 0;
}

}  // namespace

void ReportUnexpectedError(HWND hOwner, const char* pszWhat)
{
    std::string text = "Unexpected error: ";
    text += pszWhat;
    ::MessageBoxA(hOwner, text.c_str(), ExecutableTitle().c_str(), MB_OK | MB_ICONERROR);
}

std::string GetWindowTextString(HWND hWnd)
{
    int nLength = ::GetWindowTextLengthA(hWnd);
    std::vector<char> buffer(static_cast<size_t>(nLength) + 1);
    int nCopied = ::GetWindowTextA(hWnd, buffer.data(), nLength + 1);
    return std::string(buffer.data(), static_cast<size_t>(nCopied > 0 ? nCopied : 0));
}

void DDX_Text(CDataExchange& dx, int nId, std::string& value)
{
    HWND hCtl = ::GetDlgItem(dx.Dialog(), nId);
    if (!hCtl)
        throw std::logic_error("data exchange with a missing control " + std::to_string(nId));
    if (dx.Saving())
        value = GetWindowTextString(hCtl);
    else
        ::SetWindowTextA(hCtl, value.c_str());
}

void DDX_Radio(CDataExchange& dx, int nFirstId, int& value)
{
    HWND hCtl = ::GetDlgItem(dx.Dialog(), nFirstId);
    if (!hCtl)
        throw std::logic_error("data exchange with a missing control " + std::to_string(nFirstId));
    if (dx.Saving())
        value = -1;
    // The group runs to the next control that starts a group; controls in it that are
    // not radio buttons (a group box, say) are not counted.
    int nIndex = 0;
    do {
        if (::SendMessageA(hCtl, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            if (dx.Saving()) {
                if (::SendMessageA(hCtl, BM_GETCHECK, 0, 0) == BST_CHECKED)
                    value = nIndex;
            } else {
                ::SendMessageA(hCtl, BM_SETCHECK, nIndex == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            ++nIndex;
        }
        hCtl = ::GetWindow(hCtl, GW_HWNDNEXT);
    } while (hCtl && !(::GetWindowLongA(hCtl, GWL_STYLE) & WS_GROUP));
}

namespace {

std::string ModulePath()
{
    char szPath[MAX_PATH * 4];
    DWORD nLength = ::GetModuleFileNameA(nullptr, szPath, sizeof szPath);
    return std::string(szPath, nLength);
}

// Offset just past the last folder separator of an ANSI path, 0 if there is none. Steps
// through the path by characters: a GBK character's second byte can be a backslash.
size_t FileNameStart(const std::string& path)
{
    size_t nStart = 0;
    for (const char* p = path.c_str(); *p; p = ::CharNextA(p))
        if (*p == '\\' || *p == '/' || *p == ':')
            nStart = static_cast<size_t>(p - path.c_str()) + 1;
    return nStart;
}

}  // namespace

std::string ExecutableTitle()
{
    std::string name = ModulePath();
    name.erase(0, FileNameStart(name));
    size_t nDot = name.rfind('.');  // '.' is never part of a two-byte character
    return nDot == std::string::npos ? name : name.substr(0, nDot);
}

std::string HelpFilePath()
{
    std::string path = ModulePath();
    size_t nDot = path.rfind('.');
    if (nDot != std::string::npos && nDot >= FileNameStart(path))
        path.erase(nDot);
    return path + ".HLP";
}

CDialog::CDialog(UINT nIDTemplate, HWND hParent) : m_nIDTemplate(nIDTemplate), m_hParent(hParent) {}

INT_PTR CDialog::DoModal()
{
    HWND hOwner = m_hParent;
    if (!hOwner && t_pRunning)
        hOwner = t_pRunning->m_hWnd;

    // The dialog's own message loop is the system's; a message filter is the one place
    // where F1 can be seen before the dialog manager handles the key.
    bool bOwnsHook = false;
    if (!t_hMsgFilter) {
        t_hMsgFilter = ::SetWindowsHookExA(WH_MSGFILTER, MsgFilterProc, nullptr, ::GetCurrentThreadId());
        bOwnsHook = t_hMsgFilter != nullptr;
    }
    m_pOuter = t_pRunning;
    t_pRunning = this;

    INT_PTR nResult = ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nIDTemplate), hOwner,
                                        DialogProc, reinterpret_cast<LPARAM>(this));

    t_pRunning = m_pOuter;
    m_pOuter = nullptr;
    m_hWnd = nullptr;
    if (bOwnsHook) {
        ::UnhookWindowsHookEx(t_hMsgFilter);
        t_hMsgFilter = nullptr;
    }
    return nResult;
}

void CDialog::EndDialog(INT_PTR nResult)
{
    ::EndDialog(m_hWnd, nResult);
}

bool CDialog::UpdateData(bool bSaveAndValidate)
{
    CDataExchange dx(m_hWnd, bSaveAndValidate);
    DoDataExchange(dx);
    return true;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(false);
    return TRUE;
}

bool CDialog::OnCommand(WORD nId, WORD nCode)
{
    if (nCode != BN_CLICKED)
        return false;
    // Enter sends IDOK when no push button is the default one, and Wine leaves the
    // button that has the focus at start, or after a modal dialog, not the default.
    // Enter on a focused push button presses that button, as Windows' users expect;
    // a click or the space bar never sends IDOK while another button has the focus.
    if (nId == IDOK) {
        if (HWND hButton = FocusedPushButton())
            nId = static_cast<WORD>(::GetDlgCtrlID(hButton));
    }
    return OnButtonClicked(nId);
}

HWND CDialog::FocusedPushButton() const
{
    HWND hFocus = ::GetFocus();
    if (!hFocus || ::GetParent(hFocus) != m_hWnd || ::GetDlgCtrlID(hFocus) == IDOK)
        return nullptr;
    LRESULT nCode = ::SendMessageA(hFocus, WM_GETDLGCODE, 0, 0);
    return nCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON) ? hFocus : nullptr;
}

bool CDialog::OnButtonClicked(WORD nId)
{
    switch (nId) {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    case kIdHelp:
        OnHelp();
        return true;
    }
    return false;
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange&) {}

bool CDialog::OnSysCommand(UINT, LPARAM)
{
    return false;
}

bool CDialog::OnPaint()
{
    return false;
}

HICON CDialog::OnQueryDragIcon()
{
    return nullptr;
}

bool CDialog::OnDropFiles(HDROP)
{
    return false;
}

void CDialog::OnHelp()
{
    ::WinHelpA(m_hWnd, HelpFilePath().c_str(), HELP_CONTEXT, GetHelpContext());
}

void CDialog::CenterOverOwner()
{
    RECT rcDlg;
    ::GetWindowRect(m_hWnd, &rcDlg);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoA(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    const RECT& rcArea = mi.rcWork;

    // Over a visible owner, otherwise on the work area of the screen.
    RECT rcCenter = rcArea;
    HWND hOwner = ::GetWindow(m_hWnd, GW_OWNER);
    if (hOwner && ::IsWindowVisible(hOwner) && !::IsIconic(hOwner))
        ::GetWindowRect(hOwner, &rcCenter);

    LONG nWidth = rcDlg.right - rcDlg.left;
    LONG nHeight = rcDlg.bottom - rcDlg.top;
    LONG x = (rcCenter.left + rcCenter.right) / 2 - nWidth / 2;
    LONG y = (rcCenter.top + rcCenter.bottom) / 2 - nHeight / 2;
    if (x + nWidth > rcArea.right)
        x = rcArea.right - nWidth;
    if (y + nHeight > rcArea.bottom)
        y = rcArea.bottom - nHeight;
    if (x < rcArea.left)
        x = rcArea.left;
    if (y < rcArea.top)
        y = rcArea.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CDialog::Dispatch(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    switch (nMsg) {
    case WM_INITDIALOG: {
        BOOL bResult = OnInitDialog();
        CenterOverOwner();
        return bResult;
    }
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_SYSCOMMAND:
        return OnSysCommand(static_cast<UINT>(wParam), lParam);
    case WM_PAINT:
        return OnPaint();
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_DROPFILES:
        return OnDropFiles(reinterpret_cast<HDROP>(wParam));
    }
    return FALSE;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    CDialog* pDlg;
    if (nMsg == WM_INITDIALOG) {
        pDlg = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pDlg));
        pDlg->m_hWnd = hWnd;
    } else {
        pDlg = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    }
    if (!pDlg)
        return FALSE;  // messages before WM_INITDIALOG

    INT_PTR nResult = FALSE;
    RunReportingErrors(hWnd, [&] { nResult = pDlg->Dispatch(nMsg, wParam, lParam); });
    return nResult;
}

LRESULT CALLBACK CDialog::MsgFilterProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    const MSG* pMsg = reinterpret_cast<const MSG*>(lParam);
    CDialog* pDlg = t_pRunning;
    if (nCode == MSGF_DIALOGBOX && pDlg && pDlg->m_hWnd && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 &&
        (pMsg->hwnd == pDlg->m_hWnd || ::IsChild(pDlg->m_hWnd, pMsg->hwnd)) && !KeyDown(VK_SHIFT) &&
        !KeyDown(VK_CONTROL) && !KeyDown(VK_MENU)) {
        RunReportingErrors(pDlg->m_hWnd, [pDlg] { pDlg->OnHelp(); });
        return TRUE;
    }
    return ::CallNextHookEx(t_hMsgFilter, nCode, wParam, lParam);
}

}  // namespace win
