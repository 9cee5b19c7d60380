// A small layer over Win32 dialogs (ANSI API only): a C++ object per dialog,
// modal runs from templates, message dispatch to virtual members and data exchange
// between members and controls.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <string>

namespace win {

// Shows the "Unexpected error" box, over hOwner when given.
void ReportUnexpectedError(HWND hOwner, const char* pszWhat);

// Runs f and reports an exception from it instead of letting it unwind through the
// system's code that called us. Returns false when f threw.
template <class F> bool RunReportingErrors(HWND hOwner, F&& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        ReportUnexpectedError(hOwner, e.what());
    } catch (...) {
        ReportUnexpectedError(hOwner, "unknown exception");
    }
    return false;
}

// Moves values between members and the controls of a dialog, in the direction that
// UpdateData chose.
class CDataExchange
{
public:
    CDataExchange(HWND hDlg, bool bSaveAndValidate) : m_hDlg(hDlg), m_bSaveAndValidate(bSaveAndValidate) {}

    bool Saving() const { return m_bSaveAndValidate; }
    HWND Dialog() const { return m_hDlg; }

private:
    HWND m_hDlg;
    bool m_bSaveAndValidate;
};

// The text of control nId and a string member.
void DDX_Text(CDataExchange& dx, int nId, std::string& value);
// The radio-button group that starts at control nFirstId and the index of its checked
// button, -1 when none is checked.
void DDX_Radio(CDataExchange& dx, int nFirstId, int& value);

// Text of any window, in the ANSI code page.
std::string GetWindowTextString(HWND hWnd);

class CDialog
{
public:
    // The Help command, as F1 or a Help button issues it.
    static constexpr WORD kIdHelp = 0xE146;

    // hParent null: the owner is the dialog that runs modally on this thread, if any.
    explicit CDialog(UINT nIDTemplate, HWND hParent = nullptr);
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog until EndDialog; returns its result (IDOK, IDCANCEL, ...), or -1
    // when the dialog could not be created.
    INT_PTR DoModal();
    void EndDialog(INT_PTR nResult);

    // false: members to controls; true: controls to members.
    bool UpdateData(bool bSaveAndValidate = true);

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int nId) const { return ::GetDlgItem(m_hWnd, nId); }

    // The help context a help request from this dialog names.
    DWORD GetHelpContext() const { return 0x20000 + m_nIDTemplate; }

protected:
    // Handlers return true when they dealt with the message; otherwise the system's
    // default dialog handling runs.
    virtual BOOL OnInitDialog();
    virtual bool OnCommand(WORD nId, WORD nCode);
    // A button's click (BN_CLICKED), also IDOK and IDCANCEL from the keyboard.
    virtual bool OnButtonClicked(WORD nId);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange& dx);
    virtual bool OnSysCommand(UINT nId, LPARAM lParam);
    virtual bool OnPaint();
    virtual HICON OnQueryDragIcon();
    // Files dropped onto a window that accepts them (DragAcceptFiles). A handler that
    // returns true has released hDrop (DragFinish).
    virtual bool OnDropFiles(HDROP hDrop);
    // F1 without Shift, Ctrl or Alt: asks the help viewer for this dialog's topic in
    // the help file named like the executable with ".HLP".
    virtual void OnHelp();

    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MsgFilterProc(int nCode, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT nMsg, WPARAM wParam, LPARAM lParam);
    void CenterOverOwner();
    HWND FocusedPushButton() const;

    UINT m_nIDTemplate;
    HWND m_hParent;
    CDialog* m_pOuter = nullptr;  // the dialog that was running when this one started
};

// Full path of the running executable with its extension replaced by ".HLP".
std::string HelpFilePath();
// The executable's file name without folder and extension.
std::string ExecutableTitle();

}  // namespace win
