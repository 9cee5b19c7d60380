/*
 * Puts the conversion's file choices, messages and shell calls onto Windows dialogs, and lets a
 * dropped file answer one file choice in place of a dialog. While a dropped path is pending, the
 * next open or save choice consumes it; otherwise the request passes to the platform below. Both
 * real choices meet in one routine that fills the common dialog's structure. A choice that returns
 * false leaves the caller's path as it was.
 */
#include "WinPlatform.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <vector>

std::string FilterForFileDialog(const char* filter)
{
    std::string result(filter);
    for (char& c : result)
        if (c == '|')
            c = '\0';
    // "A|*.a|" already ends in a NUL here and gets one more below; "A|*.a" gets both.
    if (result.empty() || result.back() != '\0')
        result += '\0';
    result += '\0';
    return result;
}

std::string WithDefaultExtension(const std::string& path, const char* defaultExt)
{
    if (!defaultExt || !*defaultExt)
        return path;
    // Walked by characters: a trail byte of a GBK name can be a backslash.
    bool bHasExtension = false;
    // A separator clears the flag, so only a dot in the last component counts: "C:\a.b\out" with
    // "txt" becomes "C:\a.b\out.txt".
    for (const char* p = path.c_str(); *p; p = ::CharNextA(p)) {
        if (*p == '\\' || *p == '/')
            bHasExtension = false;
        else if (*p == '.')
            bHasExtension = true;
    }
    return bHasExtension ? path : path + "." + defaultExt;
}

bool CDroppedFilePlatform::ChooseOpenFile(const char* filter, std::string& path)
{
    if (!m_dropped)
        return m_below.ChooseOpenFile(filter, path);
    path = *m_dropped;
    // Cleared at once, so a second choice in the same command opens a real dialog.
    m_dropped.reset();
    return true;
}

bool CDroppedFilePlatform::ChooseSaveFile(const char* filter, const char* defaultExt, std::string& path)
{
    if (!m_dropped)
        return m_below.ChooseSaveFile(filter, defaultExt, path);
    path = WithDefaultExtension(*m_dropped, defaultExt);
    m_dropped.reset();
    return true;
}

bool CWinPlatform::ChooseFile(bool bSave, const char* filter, const char* defaultExt, std::string& path)
{
    // The structure keeps only pointers, so this text and the name buffer must live until the
    // dialog returns.
    std::string filterText = FilterForFileDialog(filter);
    std::vector<char> fileName(32768, '\0');

    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_wnd.GetSafeHwnd();
    ofn.lpstrFilter = filterText.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = fileName.data();
    ofn.nMaxFile = static_cast<DWORD>(fileName.size());
    ofn.lpstrDefExt = defaultExt;
    // Deliberately neither OFN_FILEMUSTEXIST nor OFN_OVERWRITEPROMPT: the loaders
    // report a name that cannot be read, and an existing output file is replaced. The
    // open dialogs show their read-only box, whose state is not used; a save dialog has
    // no use for one.
    ofn.Flags = OFN_EXPLORER | (bSave ? OFN_HIDEREADONLY : 0);

    BOOL bOk = bSave ? ::GetSaveFileNameA(&ofn) : ::GetOpenFileNameA(&ofn);
    // Cancelling and a dialog error both end here.
    if (!bOk)
        return false;
    path = fileName.data();
    return true;
}

bool CWinPlatform::ChooseOpenFile(const char* filter, std::string& path)
{
    return ChooseFile(false, filter, nullptr, path);
}

bool CWinPlatform::ChooseSaveFile(const char* filter, const char* defaultExt, std::string& path)
{
    return ChooseFile(true, filter, defaultExt, path);
}

void CWinPlatform::ShowMessage(const std::string& text)
{
    ::MessageBoxA(m_wnd.GetSafeHwnd(), text.c_str(), win::ExecutableTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void CWinPlatform::ShowMessageWithReason(const std::string& text, const std::string& reason)
{
    ShowMessage(reason.empty() ? text : text + "\n" + reason);
}

void CWinPlatform::RefreshPaths()
{
    m_wnd.UpdateData(false);
}

void CWinPlatform::OpenWithShell(const std::string& path)
{
    ::ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
