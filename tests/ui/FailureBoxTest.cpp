// The window's failure boxes, shown by the real platform over the real main window: the
// message as the first line and the system's reason on the second, so that the user can
// tell a read-only file from one in use, a missing folder and a name too long.
#include <windows.h>

#include <algorithm>
#include <deque>

#include "MainWindowFixture.h"
#include "Messages.h"
#include "resource.h"

using namespace telvar_ui_test;
using telvar_test::ReadBytes;

namespace {

// The file dialogs answered from a list; the messages and the path fields left to the real
// platform of the window.
class CScriptedFilesPlatform : public IConverterPlatform
{
public:
    bool ChooseOpenFile(const char*, std::string& path) override { return Next(path); }
    bool ChooseSaveFile(const char*, const char*, std::string& path) override { return Next(path); }
    void ShowMessage(const std::string& text) override { pReal->ShowMessage(text); }
    void ShowMessageWithReason(const std::string& text, const std::string& reason) override
    {
        pReal->ShowMessageWithReason(text, reason);
    }
    void RefreshPaths() override { pReal->RefreshPaths(); }
    void OpenWithShell(const std::string& path) override { ADD_FAILURE() << "the shell was to open " << path; }

    std::deque<std::string> answers;
    IConverterPlatform* pReal = nullptr;

private:
    bool Next(std::string& path)
    {
        EXPECT_FALSE(answers.empty()) << "a file dialog with no answer left";
        if (answers.empty())
            return false;
        path = answers.front();
        answers.pop_front();
        return true;
    }
};

// The system's words for an error, as the program shows them.
std::string SystemReason(DWORD nError)
{
    char* pszText = nullptr;
    const DWORD n =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, nError, 0, reinterpret_cast<char*>(&pszText), 0, nullptr);
    std::string text = n && pszText ? std::string(pszText, n) : std::string();
    ::LocalFree(pszText);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// The text of a message box: its one static control with text.
std::string BoxText(HWND hBox)
{
    std::string text;
    for (HWND h = ::GetWindow(hBox, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
        if (ClassOf(h) == "Static" && !Text(h).empty()) {
            EXPECT_EQ(text, "") << "a second text in the box: " << Text(h);
            text = Text(h);
        }
    return text;
}

}  // namespace

TEST(FailureBoxTest, TheSystemsReasonIsTheSecondLineOfTheMessage)
{
    telvar_test::ScratchDir dir;
    const std::string raw = dir.File("job.raw");
    const std::string xyz = dir.File("job.xyz");
    telvar_test::WriteBytes(raw, SampleJob::Measurement());
    telvar_test::WriteBytes(xyz, SampleJob::Coordinates());
    const std::string previous = "the previous conversion\r\n";
    const std::string readOnly = dir.File("read-only.txt");
    telvar_test::WriteBytes(readOnly, previous);
    ASSERT_TRUE(::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string inUse = dir.File("in-use.txt");
    telvar_test::WriteBytes(inUse, previous);
    // Another program has it open and shares nothing.
    HANDLE hInUse = ::CreateFileA(inUse.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hInUse, INVALID_HANDLE_VALUE);
    // Input files that another program holds open and lets nobody read meanwhile.
    const std::string heldRaw = dir.File("held.raw");
    const std::string heldXyz = dir.File("held.xyz");
    telvar_test::WriteBytes(heldRaw, SampleJob::Measurement());
    telvar_test::WriteBytes(heldXyz, SampleJob::Coordinates());
    HANDLE hHeldRaw =
        ::CreateFileA(heldRaw.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE hHeldXyz = ::CreateFileA(heldXyz.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeldRaw, INVALID_HANDLE_VALUE);
    ASSERT_NE(hHeldXyz, INVALID_HANDLE_VALUE);

    const struct
    {
        const char* pszWhat;
        std::vector<std::string> files;  // the answers of the file dialogs
        int nButton;                     // the button whose command fails
        std::string message;
        std::string reason;
    } cases[] = {
        {"read-only", {raw, xyz, readOnly}, IDC_START_CONVERT, kMsgCannotWrite, SystemReason(ERROR_ACCESS_DENIED)},
        {"in use", {raw, xyz, inUse}, IDC_START_CONVERT, kMsgCannotWrite, SystemReason(ERROR_SHARING_VIOLATION)},
        {"folder missing",
         {raw, xyz, dir.File("no-such-folder\\out.txt")},
         IDC_START_CONVERT,
         kMsgCannotWrite,
         SystemReason(ERROR_PATH_NOT_FOUND)},
        {"name too long",
         {raw, xyz, dir.File(std::string(250, 'n') + ".txt")},
         IDC_START_CONVERT,
         kMsgCannotWrite,
         SystemReason(ERROR_FILENAME_EXCED_RANGE)},
        // The inputs in the system's words too, not the C library's English.
        {"measurement file missing",
         {dir.File("missing.raw")},
         IDC_BROWSE_MEASURE,
         kMsgCannotOpen,
         SystemReason(ERROR_FILE_NOT_FOUND)},
        {"measurement file in use",
         {heldRaw},
         IDC_BROWSE_MEASURE,
         kMsgCannotOpen,
         SystemReason(ERROR_SHARING_VIOLATION)},
        {"coordinate file in use",
         {raw, heldXyz},
         IDC_BROWSE_COORD,
         kMsgCannotOpen,
         SystemReason(ERROR_SHARING_VIOLATION)},
        {"coordinate file's folder missing",
         {raw, dir.File("no-such-folder\\job.xyz")},
         IDC_BROWSE_COORD,
         kMsgCannotOpen,
         SystemReason(ERROR_PATH_NOT_FOUND)},
        // What a file dialog returns for a character outside the ANSI code page.
        {"a name with a character outside GBK",
         {dir.File("job?.raw")},
         IDC_BROWSE_MEASURE,
         kMsgCannotOpen,
         SystemReason(ERROR_INVALID_NAME)},
    };
    std::vector<std::string> reasons;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_FALSE(c.reason.empty());
        reasons.push_back(std::to_string(c.nButton) + c.message + c.reason);
        g_nColumnOrder = 0;
        struct Window
        {
            Window() : dlg(&platform), real(dlg) { platform.pReal = &real; }
            CScriptedFilesPlatform platform;
            CTelvarDlg dlg;
            CWinPlatform real;  // its boxes over dlg
        } window;
        window.platform.answers.assign(c.files.begin(), c.files.end());
        std::string shown;
        const DWORD nThread = ::GetCurrentThreadId();
        RunWithUser([&] { window.dlg.DoModal(); },
                    [&] {
                        HWND hDlg = WaitForThreadDialog(nThread);
                        ASSERT_NE(hDlg, nullptr);
                        // The steps before the one that fails open no box.
                        for (const int nId : {IDC_BROWSE_MEASURE, IDC_BROWSE_COORD, IDC_BROWSE_OUTPUT})
                            if (nId < c.nButton)
                                Click(hDlg, nId);
                        ClickLater(hDlg, c.nButton);
                        HWND hBox = WaitForOwnedDialog(hDlg);
                        ASSERT_NE(hBox, nullptr) << "no message";
                        EXPECT_EQ(Text(hBox), win::ExecutableTitle());
                        shown = BoxText(hBox);
                        ::PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                        EXPECT_TRUE(WaitForReturnFrom(hBox, hDlg));
                        ::PostMessageA(hDlg, WM_CLOSE, 0, 0);
                    });
        // A message box may break a long line, never at the line break between the two.
        EXPECT_EQ(shown, c.message + "\n" + c.reason);
    }
    ::CloseHandle(hInUse);
    ::CloseHandle(hHeldRaw);
    ::CloseHandle(hHeldXyz);
    EXPECT_EQ(ReadBytes(readOnly), previous);
    EXPECT_EQ(ReadBytes(inUse), previous);
    ::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Each cause has its own words.
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(std::unique(reasons.begin(), reasons.end()), reasons.end());
}
