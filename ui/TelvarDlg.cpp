#include "TelvarDlg.h"

#include "AboutDlg.h"
#include "XZDlg.h"
#include "os/Folders.h"
#include "resource.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The commands a dropped file can go to, in the order of the workflow.
enum class DropCommand { None, Measure, Coord, Output };

DropCommand CommandForExtension(const std::string& path)
{
    if (HasExtension(path, ".raw"))
        return DropCommand::Measure;
    if (HasExtension(path, ".xyz"))
        return DropCommand::Coord;
    return DropCommand::None;
}

// The command of the path field or "浏览" button at pt (client coordinates).
DropCommand CommandAt(HWND hDlg, POINT pt)
{
    const std::pair<int, DropCommand> controls[] = {
        {IDC_MEASURE_FILE, DropCommand::Measure}, {IDC_BROWSE_MEASURE, DropCommand::Measure},
        {IDC_COORD_FILE, DropCommand::Coord},     {IDC_BROWSE_COORD, DropCommand::Coord},
        {IDC_OUTPUT_FILE, DropCommand::Output},   {IDC_BROWSE_OUTPUT, DropCommand::Output},
    };
    for (const auto& [nId, command] : controls) {
        HWND hCtl = ::GetDlgItem(hDlg, nId);
        RECT rc;
        if (!hCtl || !::IsWindowVisible(hCtl) || !::GetWindowRect(hCtl, &rc))
            continue;
        ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
        if (::PtInRect(&rc, pt))
            return command;
    }
    return DropCommand::None;
}

}  // namespace

CTelvarDlg::CTelvarDlg(IConverterPlatform* pPlatform, HWND hParent)
    : CDialog(IDD_TELVAR_DIALOG, hParent), m_winPlatform(*this),
      m_dropPlatform(pPlatform ? *pPlatform : static_cast<IConverterPlatform&>(m_winPlatform)),
      m_pCodePageCheck(OpenUtf8Encoder(::GetACP())), m_converter(m_dropPlatform), m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME)))
{
    // A drawing names the code page of its names: the system's, in which the window reads them.
    FileFormat format;
    format.codePage = ::GetACP();
    m_converter.SetFileFormat(format);
    m_converter.SetDrawingTextCheck(m_pCodePageCheck.get());
}

void CTelvarDlg::DoDataExchange(win::CDataExchange& dx)
{
    CDialog::DoDataExchange(dx);
    win::DDX_Text(dx, IDC_MEASURE_FILE, m_converter.m_strMeasureFile);
    win::DDX_Text(dx, IDC_COORD_FILE, m_converter.m_strCoordFile);
    win::DDX_Text(dx, IDC_OUTPUT_FILE, m_converter.m_strOutputFile);
    if (dx.Saving())
        return;
    // Two jobs in one folder tree differ in their file names: each field shows the end of
    // its path, whatever its width.
    for (const int nId : {IDC_MEASURE_FILE, IDC_COORD_FILE, IDC_OUTPUT_FILE}) {
        const HWND hEdit = ::GetDlgItem(m_hWnd, nId);
        const int nLength = ::GetWindowTextLengthA(hEdit);
        ::SendMessageA(hEdit, EM_SETSEL, static_cast<WPARAM>(nLength), static_cast<LPARAM>(nLength));
        ::SendMessageA(hEdit, EM_SCROLLCARET, 0, 0);
    }
    ShowOutcomeInCaption();
}

void CTelvarDlg::ShowOutcomeInCaption()
{
    if (!m_bCaptionKept)
        return;
    std::string caption = m_strCaption;
    if (m_converter.WrittenSinceReset()) {
        const WriteSummary& written = m_converter.LastWrite();
        caption += " - " + std::to_string(written.nWritten) + " points written, " +
                   std::to_string(written.WithoutCoords()) + " without coordinates";
    }
    ::SetWindowTextA(m_hWnd, caption.c_str());
}

BOOL CTelvarDlg::OnInitDialog()
{
    // The template's caption, which the outcome of a conversion follows and the reset restores.
    const int nCaption = ::GetWindowTextLengthA(m_hWnd);
    m_strCaption.assign(static_cast<size_t>(nCaption > 0 ? nCaption : 0) + 1, '\0');
    m_strCaption.resize(static_cast<size_t>(::GetWindowTextA(m_hWnd, &m_strCaption[0], nCaption + 1)));
    m_bCaptionKept = true;
    CDialog::OnInitDialog();

    HMENU hSysMenu = ::GetSystemMenu(m_hWnd, FALSE);
    if (hSysMenu) {
        char szAbout[256] = "";
        if (::LoadStringA(::GetModuleHandleA(nullptr), IDS_ABOUTBOX, szAbout, sizeof szAbout) > 0 && szAbout[0]) {
            ::AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, szAbout);
        }
    }

    ::DragAcceptFiles(m_hWnd, TRUE);

    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_converter.m_nRecordCount = 0;
    m_converter.m_bMeasureLoaded = 0;
    m_converter.m_bCoordLoaded = 0;
    m_converter.m_bOutputChosen = 0;
    g_nColumnOrder = 0;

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
        ShowOutcomeInCaption();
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

bool CTelvarDlg::OnDropFiles(HDROP hDrop)
{
    // A modal box (a message, a file dialog, the format dialog, the About box) has the
    // window disabled: a command that runs from it would run inside another one.
    if (!::IsWindowEnabled(m_hWnd)) {
        ::DragFinish(hDrop);
        return true;
    }
    // Everything is taken from the drop before the first command runs: its messages
    // are modal, and the drop's memory is released here.
    std::vector<std::string> files;
    std::string reason;  // why a path is no folder: not needed here
    const UINT nFiles = ::DragQueryFileA(hDrop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < nFiles; ++i) {
        std::string path(::DragQueryFileA(hDrop, i, nullptr, 0) + 1, '\0');
        path.resize(::DragQueryFileA(hDrop, i, path.data(), static_cast<UINT>(path.size())));
        if (!path.empty() && !IsFolder(path, reason))
            files.push_back(std::move(path));
    }
    POINT pt = {};
    const bool bInClient = ::DragQueryPoint(hDrop, &pt) != FALSE;
    ::DragFinish(hDrop);

    // The field under the point names the command for one file; of several files
    // dropped together each goes where its extension says.
    const DropCommand fieldCommand = bInClient && files.size() == 1 ? CommandAt(m_hWnd, pt) : DropCommand::None;
    std::vector<std::pair<DropCommand, std::string>> jobs;
    for (std::string& path : files) {
        // A measurement or coordinate file is never taken for the output, where a slip of
        // the hand would have it replaced: it goes to its own command.
        const DropCommand byExtension = CommandForExtension(path);
        const DropCommand command = fieldCommand == DropCommand::None ||
                                            (fieldCommand == DropCommand::Output && byExtension != DropCommand::None)
                                        ? byExtension
                                        : fieldCommand;
        if (command != DropCommand::None)
            jobs.emplace_back(command, std::move(path));
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [command, path] : jobs) {
        m_dropPlatform.RunWithDroppedPath(path, [this, command = command] {
            switch (command) {
            case DropCommand::Measure:
                m_converter.OnBrowseMeasure();
                break;
            case DropCommand::Coord:
                m_converter.OnBrowseCoord();
                break;
            case DropCommand::Output:
                m_converter.OnBrowseOutput();
                break;
            case DropCommand::None:
                break;
            }
        });
    }
    return true;
}

void CTelvarDlg::OnOutputFormat()
{
    CXZDlg dlg;
    if (dlg.DoModal() == IDOK)
        g_nColumnOrder = dlg.m_nFormat;
}

void CTelvarDlg::OnAbout()
{
    CAboutDlg dlg;
    dlg.DoModal();
}
