// The real Telvar.exe in its own process and window: the files are chosen through the
// real common file dialogs, the column order in the format dialog, the conversion runs
// from "开始转换", and the written file must be byte for byte what telvar-convert writes
// for the same inputs.
//
// The program under test is the build's own Telvar.exe, or the one named by the
// environment variable TELVAR_EXE_UNDER_TEST: the shipped 32-bit program, driven from
// this 64-bit process (with TELVAR_CONVERT_EXE_UNDER_TEST, its telvar-convert.exe too).
#include <windows.h>

#include <cstdlib>
#include <optional>

#include "TestSupport.h"
#include "UiTestSupport.h"

using namespace telvar_ui_test;

namespace {

// Control ids of the common file dialog: the file name box (a combo box in the Explorer
// style, an edit box in the old style).
constexpr int kFileNameCombo = 0x047c;
constexpr int kFileNameEdit = 0x0480;
// Its "open as read-only" check box.
constexpr int kReadOnlyBox = 0x0410;
// Its list of file types.
constexpr int kFileTypeCombo = 0x0470;

// Ends a process: politely through its windows first when given one.
void EndProcess(DWORD nPid, HWND hWindow)
{
    HANDLE hProcess = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, nPid);
    if (!hProcess)
        return;
    if (hWindow && ::IsWindow(hWindow))
        ::PostMessageA(hWindow, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(hProcess, hWindow ? 5000 : 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(hProcess, 1);
        ::WaitForSingleObject(hProcess, 5000);
    }
    ::CloseHandle(hProcess);
}

// Windows of a 32-bit program under emulation can take many seconds to appear; a window
// that has not appeared after this long is taken as a stalled run.
constexpr DWORD kWindowTimeoutMs = 60000;

std::string FromEnvironment(const char* pszName, const char* pszDefault)
{
    const char* pszValue = std::getenv(pszName);
    return NativePath(pszValue && *pszValue ? pszValue : pszDefault);
}

std::string ExeUnderTest()
{
    return FromEnvironment("TELVAR_EXE_UNDER_TEST", TELVAR_EXE);
}

HWND FindChildWithText(HWND hParent, const std::string& text)
{
    for (HWND h = ::GetWindow(hParent, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
        if (Text(h) == text)
            return h;
    return nullptr;
}

class TelvarExeTest : public ::testing::Test
{
protected:
    TelvarExeTest()
    {
        char szTemp[MAX_PATH];
        ::GetTempPathA(sizeof szTemp, szTemp);
        // A folder with a Chinese name (测量, survey), as users have them.
        m_dir = std::string(szTemp) + "telvar-e2e-" + std::to_string(::GetCurrentProcessId()) + "-\xB2\xE2\xC1\xBF\\";
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
    }

    ~TelvarExeTest() override
    {
        if (m_nNotepadPid)
            EndProcess(m_nNotepadPid, nullptr);
        StopTelvar();
        for (const std::string& file : m_files)
            ::DeleteFileA(file.c_str());
        ::RemoveDirectoryA(m_dir.c_str());
    }

    std::string File(const std::string& name)
    {
        m_files.push_back(m_dir + name);
        return m_dir + name;
    }

    // The sample job as a user's files: a GBK-named measurement file (测量.raw) and job.xyz.
    struct JobFiles
    {
        std::string raw, xyz;
    };
    JobFiles WriteSampleJob()
    {
        const JobFiles job{File("\xB2\xE2\xC1\xBF.raw"), File("job.xyz")};
        telvar_test::WriteBytes(job.raw, SampleJob::Measurement());
        telvar_test::WriteBytes(job.xyz, SampleJob::Coordinates());
        return job;
    }

    // Runs a console program to its end; returns its exit code, or -1.
    static int RunToEnd(const std::string& commandLine)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        std::string line = commandLine;
        if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return -1;
        DWORD nExit = static_cast<DWORD>(-1);
        if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(pi.hProcess, &nExit);
        else
            ::TerminateProcess(pi.hProcess, 1);
        ::CloseHandle(pi.hProcess);
        ::CloseHandle(pi.hThread);
        return static_cast<int>(nExit);
    }

    // Starts the program (Telvar.exe unless another copy is named) and returns its window.
    HWND StartTelvar(const std::string& exe = ExeUnderTest())
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string line = "\"" + exe + "\"";
        // Started in the job's folder, so the file dialogs open there, as for a user who
        // starts the program beside the job's files.
        if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, m_dir.c_str(), &si, &m_telvar))
            return nullptr;
        const DWORD nPid = m_telvar.dwProcessId;
        const std::string caption = Ansi("Varnel VX-310 格式转换");
        return WaitFor(
            [&] {
                return FindTopDialog([&](HWND h) {
                    DWORD nOwnerPid = 0;
                    ::GetWindowThreadProcessId(h, &nOwnerPid);
                    return nOwnerPid == nPid && Text(h) == caption;
                });
            },
            kWindowTimeoutMs);
    }

    // Ends the program under test, if it still runs, so that a job can start again.
    void StopTelvar()
    {
        if (!m_telvar.hProcess)
            return;
        EndProcess(m_telvar.dwProcessId, nullptr);
        ::CloseHandle(m_telvar.hProcess);
        ::CloseHandle(m_telvar.hThread);
        m_telvar = {};
    }

    // Opens a modal dialog of the program from one of its buttons and returns it, or null
    // when none came in time. An empty caption is not compared.
    static HWND OpenFromButton(HWND hMain, int nButton, const std::string& caption)
    {
        ClickLater(hMain, nButton);
        HWND hDlg = WaitForOwnedDialog(hMain, kWindowTimeoutMs);
        if (!hDlg) {
            std::printf("no dialog from button %d\n", nButton);
        } else if (!caption.empty()) {
            EXPECT_EQ(Text(hDlg), caption);
        }
        return hDlg;
    }

    // Presses a browse button and fills in its file dialog (below).
    static bool ChooseThroughFileDialog(HWND hMain, int nButton, const std::string& typed, bool bTickReadOnly = false)
    {
        HWND hFileDlg = OpenFromButton(hMain, nButton, std::string());
        return hFileDlg && FillFileDialog(hFileDlg, nButton != 1004, typed, bTickReadOnly);
    }

    // Checks that an open dialog shows its read-only box and a save dialog does not, ticks
    // the box when asked (its state is not used), types the path into the name box and
    // presses the dialog's OK. Returns false when the dialog did not close in time.
    static bool FillFileDialog(HWND hFileDlg, bool bOpenDialog, const std::string& typed, bool bTickReadOnly)
    {
        HWND hReadOnly = ::GetDlgItem(hFileDlg, kReadOnlyBox);
        EXPECT_EQ(hReadOnly && ::IsWindowVisible(hReadOnly), bOpenDialog) << "the read-only box";
        if (bTickReadOnly && hReadOnly) {
            Click(hFileDlg, kReadOnlyBox);
            EXPECT_EQ(::SendMessageA(hReadOnly, BM_GETCHECK, 0, 0), BST_CHECKED);
        }
        HWND hName = ::GetDlgItem(hFileDlg, kFileNameCombo);
        if (!hName)
            hName = ::GetDlgItem(hFileDlg, kFileNameEdit);
        EXPECT_NE(hName, nullptr) << "no file name box";
        ::SendMessageA(hName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        if (!CloseWith(hFileDlg, IDOK)) {
            std::printf("the file dialog did not take %s\n", typed.c_str());
            return false;
        }
        return true;
    }

    // Presses Enter on the control of hMain that has the focus, which must be nButton, and
    // returns the dialog that opens, or null when none came in time.
    static HWND OpenWithEnter(HWND hMain, int nButton)
    {
        HWND hFocus = FocusOf(::GetWindowThreadProcessId(hMain, nullptr));
        EXPECT_EQ(hFocus, ::GetDlgItem(hMain, nButton)) << "the focus is not on button " << nButton;
        PressKey(hFocus, VK_RETURN);
        HWND hDlg = WaitForOwnedDialog(hMain, kWindowTimeoutMs);
        if (!hDlg)
            std::printf("Enter on button %d opened no dialog\n", nButton);
        return hDlg;
    }

    static bool CloseWith(HWND hDlg, int nButton)
    {
        ClickLater(hDlg, nButton);
        return WaitUntil([&] { return !::IsWindow(hDlg); }, kWindowTimeoutMs);
    }

    // Waits for the viewer that the shell opened the written file in, checks that its caption
    // names the file, and ends it; false when no viewer came.
    bool CloseTheViewer()
    {
        HWND hViewer = WaitFor(
            [] {
                HWND h = ::FindWindowA("Notepad", nullptr);
                return h && ::IsWindowVisible(h) ? h : nullptr;
            },
            kWindowTimeoutMs);
        if (!hViewer)
            return false;
        ::GetWindowThreadProcessId(hViewer, &m_nNotepadPid);
        EXPECT_NE(Text(hViewer).find("\xB3\xC9\xB9\xFB"), std::string::npos) << Text(hViewer);
        EndProcess(m_nNotepadPid, hViewer);
        m_nNotepadPid = 0;
        return true;
    }

    enum class Outcome { kDone, kStalled };
    Outcome RunWholeJob(const std::string& raw, const std::string& xyz, const std::string& output,
                        const std::string& reference);

    std::string m_dir;
    std::vector<std::string> m_files;
    PROCESS_INFORMATION m_telvar = {};
    DWORD m_nNotepadPid = 0;
};

}  // namespace

// One whole job as a user does it: the measurement file's dialog opened with Enter at
// start, the message for a conversion without an output file, the three files through
// the real file dialogs, column order 3 through the format dialog, the About box (again
// with Enter after Escape), "开始转换", the written file opened through the shell, the
// window closed.
TelvarExeTest::Outcome TelvarExeTest::RunWholeJob(const std::string& raw, const std::string& xyz,
                                                  const std::string& output, const std::string& reference)
{
    ::DeleteFileA(output.c_str());
    HWND hMain = StartTelvar();
    if (!hMain) {
        std::printf("Telvar.exe showed no window\n");
        return Outcome::kStalled;
    }

    // Per-monitor DPI aware, as its manifest asks: Windows does not stretch its window.
    // (Wine 8 treats every program as per-monitor aware, with a manifest or without; the
    // manifest's settings themselves are checked in ui_tests.)
    EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetWindowDpiAwarenessContext(hMain)),
              DPI_AWARENESS_PER_MONITOR_AWARE);

    // Enter right after the start presses the focused measurement "浏览".
    HWND hFileDlg = OpenWithEnter(hMain, 1000);
    if (!hFileDlg || !FillFileDialog(hFileDlg, true, raw, false))
        return Outcome::kStalled;
    EXPECT_TRUE(WaitUntil([&] { return ItemText(hMain, 1001) == raw; })) << ItemText(hMain, 1001);

    // The real message box: warning over the main window, captioned with the program's name.
    HWND hBox = OpenFromButton(hMain, 1007, "Telvar");
    if (!hBox)
        return Outcome::kStalled;
    EXPECT_NE(FindChildWithText(hBox, "Select the save file path!"), nullptr);
    if (!CloseWith(hBox, IDOK))
        return Outcome::kStalled;

    if (!ChooseThroughFileDialog(hMain, 1003, xyz, true))
        return Outcome::kStalled;
    EXPECT_TRUE(WaitUntil([&] { return ItemText(hMain, 1002) == xyz; })) << ItemText(hMain, 1002);
    // Typed without its extension: the save dialog adds ".txt".
    if (!ChooseThroughFileDialog(hMain, 1004, output.substr(0, output.size() - 4)))
        return Outcome::kStalled;
    EXPECT_TRUE(WaitUntil([&] { return ItemText(hMain, 1006) == output; })) << ItemText(hMain, 1006);

    // Column order 3 (name, Y, X, Z, code): the fresh dialog shows order 0 selected.
    HWND hFormat = OpenFromButton(hMain, 1013, Ansi("选择输出格式"));
    if (!hFormat)
        return Outcome::kStalled;
    EXPECT_EQ(::SendDlgItemMessageA(hFormat, 1016, BM_GETCHECK, 0, 0), BST_CHECKED);
    ClickLater(hFormat, 1019);
    EXPECT_TRUE(WaitUntil([&] { return ::SendDlgItemMessageA(hFormat, 1019, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    if (!CloseWith(hFormat, IDOK))
        return Outcome::kStalled;

    // The About box, closed with Escape; then Enter on the focused "关于" opens it again.
    HWND hAbout = OpenFromButton(hMain, 1008, Ansi("关于"));
    if (!hAbout)
        return Outcome::kStalled;
    EXPECT_NE(FindChildWithText(hAbout, "v 1.00"), nullptr);
    PressKey(::GetDlgItem(hAbout, IDOK), VK_ESCAPE);
    if (!WaitUntil([&] { return !::IsWindow(hAbout); }, kWindowTimeoutMs))
        return Outcome::kStalled;
    hAbout = OpenWithEnter(hMain, 1008);
    if (!hAbout)
        return Outcome::kStalled;
    EXPECT_EQ(Text(hAbout), Ansi("关于"));
    if (!CloseWith(hAbout, IDOK))
        return Outcome::kStalled;

    ClickLater(hMain, 1007);

    // The shell opens the written file in the viewer for text files.
    if (!CloseTheViewer()) {
        std::printf("the written file was not opened through the shell\n");
        return Outcome::kStalled;
    }

    EXPECT_EQ(telvar_test::ReadBytes(output), reference);

    // Closing the window ends the program.
    ::PostMessageA(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(m_telvar.hProcess, kWindowTimeoutMs), WAIT_OBJECT_0);
    DWORD nExit = 1;
    ::GetExitCodeProcess(m_telvar.hProcess, &nExit);
    EXPECT_EQ(nExit, 0u);
    return Outcome::kDone;
}

TEST_F(TelvarExeTest, ConvertsThroughTheRealDialogsLikeTheCommandLineTool)
{
    const JobFiles job = WriteSampleJob();
    const std::string &raw = job.raw, &xyz = job.xyz;
    const std::string expected = File("expected.txt");
    const std::string output = File("\xB3\xC9\xB9\xFB.txt");  // 成果.txt
    ASSERT_FALSE(HasFatalFailure());

    const auto convert = [&](const std::string& exe, const std::string& to) {
        return RunToEnd("\"" + exe + "\" --order 3 \"" + raw + "\" \"" + xyz + "\" \"" + to + "\"");
    };
    ASSERT_EQ(convert(NativePath(TELVAR_CONVERT_EXE), expected), 0);
    std::optional<std::string> reference = telvar_test::ReadBytes(expected);
    ASSERT_TRUE(reference.has_value());
    ASSERT_EQ(reference->rfind(SampleJob::FirstLineOrder3(), 0), 0u) << *reference;
    // The command-line tool of the build under test writes the same bytes as this build's.
    const std::string otherConvert = FromEnvironment("TELVAR_CONVERT_EXE_UNDER_TEST", TELVAR_CONVERT_EXE);
    if (otherConvert != NativePath(TELVAR_CONVERT_EXE)) {
        const std::string other = File("other.txt");
        ASSERT_EQ(convert(otherConvert, other), 0) << otherConvert;
        EXPECT_EQ(telvar_test::ReadBytes(other), reference) << otherConvert;
    }

    std::printf("program under test: %s\n", ExeUnderTest().c_str());
    // A 32-bit program under emulation now and then stalls before a window appears; such a
    // job is started once more from the beginning. A second stall, or any wrong result, fails.
    Outcome outcome = RunWholeJob(raw, xyz, output, *reference);
    if (outcome == Outcome::kStalled && !HasFailure()) {
        std::printf("the job stalled; starting it once more from the beginning\n");
        std::fflush(stdout);
        StopTelvar();
        outcome = RunWholeJob(raw, xyz, output, *reference);
    }
    EXPECT_EQ(outcome, Outcome::kDone) << "the job stalled";
}

TEST_F(TelvarExeTest, MessagesAreCaptionedWithTheProgramsFileNameWhateverItsBytes)
{
    // 淺水.exe: the second byte of 淺 in GBK is a backslash.
    const std::string title = "\x9C\x5C\xCB\xAE";
    const std::string exe = File(title + ".exe");
    ASSERT_TRUE(::CopyFileA(ExeUnderTest().c_str(), exe.c_str(), FALSE)) << ::GetLastError();

    HWND hMain = StartTelvar(exe);
    ASSERT_NE(hMain, nullptr) << "the renamed program showed no window";
    ClickLater(hMain, 1003);
    HWND hBox = WaitForOwnedDialog(hMain, kWindowTimeoutMs);
    ASSERT_NE(hBox, nullptr) << "no message for the coordinate step before the measurement step";
    EXPECT_EQ(Text(hBox), title);
    EXPECT_NE(FindChildWithText(hBox, "Select the first file path!"), nullptr);
    ASSERT_TRUE(CloseWith(hBox, IDOK));

    ::PostMessageA(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(m_telvar.hProcess, kWindowTimeoutMs), WAIT_OBJECT_0);
}

// The save dialog's second type, "*.dxf", chosen as a user chooses it and a name typed without
// an extension: the dialog adds ".dxf", the window writes the drawing that telvar-convert
// writes for that name, without --format, and the shell opens it in the program associated
// with drawings (here Notepad stands for the user's CAD program). Once for the sample job and
// once for names and codes of every byte that a drawing must carry in DXF's caret form.
class TelvarDrawingTest : public TelvarExeTest
{
protected:
    void DrawsAsTheCommandLineDoes(const std::string& raw, const std::string& xyz)
    {
        const std::string expected = File("expected.dxf");
        const std::string output = File("\xB3\xC9\xB9\xFB.dxf");  // 成果.dxf
        const std::string convert = FromEnvironment("TELVAR_CONVERT_EXE_UNDER_TEST", TELVAR_CONVERT_EXE);
        ASSERT_EQ(RunToEnd("\"" + convert + "\" \"" + raw + "\" \"" + xyz + "\" \"" + expected + "\""), 0);
        const std::optional<std::string> reference = telvar_test::ReadBytes(expected);
        ASSERT_TRUE(reference.has_value());
        ASSERT_EQ(reference->rfind("  0\r\nSECTION\r\n", 0), 0u);

        // The association a CAD program makes for its drawings, in this test's Wine prefix.
        const char* const kProgId = "TelvarTest.Drawing";
        ASSERT_EQ(::RegSetValueA(HKEY_CLASSES_ROOT, ".dxf", REG_SZ, kProgId, 0), ERROR_SUCCESS);
        const std::string command = "notepad.exe \"%1\"";
        ASSERT_EQ(::RegSetValueA(HKEY_CLASSES_ROOT, (std::string(kProgId) + "\\shell\\open\\command").c_str(), REG_SZ,
                                 command.c_str(), 0),
                  ERROR_SUCCESS);
        struct CForgetAssociation
        {
            ~CForgetAssociation()
            {
                ::RegDeleteTreeA(HKEY_CLASSES_ROOT, "TelvarTest.Drawing");
                ::RegDeleteTreeA(HKEY_CLASSES_ROOT, ".dxf");
            }
        } forget;

        HWND hMain = StartTelvar();
        ASSERT_NE(hMain, nullptr) << "Telvar.exe showed no window";
        ASSERT_TRUE(ChooseThroughFileDialog(hMain, 1000, raw));
        ASSERT_TRUE(ChooseThroughFileDialog(hMain, 1003, xyz));
        HWND hSaveDlg = OpenFromButton(hMain, 1004, std::string());
        ASSERT_NE(hSaveDlg, nullptr);
        HWND hTypes = ::GetDlgItem(hSaveDlg, kFileTypeCombo);
        ASSERT_NE(hTypes, nullptr) << "no list of file types";
        ASSERT_EQ(::SendMessageA(hTypes, CB_GETCOUNT, 0, 0), 2);
        // The types as the list shows them, the text file first and chosen.
        EXPECT_EQ(::SendMessageA(hTypes, CB_GETCURSEL, 0, 0), 0) << "the text file is the default";
        EXPECT_EQ(Text(hTypes), "*.txt");
        // What a click in the list tells the dialog: the selection changed, and it stands.
        ::SendMessageA(hTypes, CB_SETCURSEL, 1, 0);
        for (const WORD nNotification : {CBN_SELCHANGE, CBN_SELENDOK})
            ::SendMessageA(hSaveDlg, WM_COMMAND, MAKEWPARAM(kFileTypeCombo, nNotification),
                           reinterpret_cast<LPARAM>(hTypes));
        EXPECT_EQ(Text(hTypes), "*.dxf");
        ASSERT_TRUE(FillFileDialog(hSaveDlg, false, output.substr(0, output.size() - 4), false));
        ASSERT_TRUE(WaitUntil([&] { return ItemText(hMain, 1006) == output; })) << "[" << ItemText(hMain, 1006) << "]";

        ClickLater(hMain, 1007);
        ASSERT_TRUE(CloseTheViewer()) << "the drawing was not opened through the shell";
        EXPECT_EQ(telvar_test::ReadBytes(output), reference);

        ::PostMessageA(hMain, WM_CLOSE, 0, 0);
        EXPECT_EQ(::WaitForSingleObject(m_telvar.hProcess, kWindowTimeoutMs), WAIT_OBJECT_0);
    }
};

TEST_F(TelvarDrawingTest, WritesADrawingChosenInTheSaveDialog)
{
    const JobFiles job = WriteSampleJob();
    ASSERT_FALSE(HasFatalFailure());
    DrawsAsTheCommandLineDoes(job.raw, job.xyz);
}

TEST_F(TelvarDrawingTest, WritesHostileNamesAsTheCommandLineDoes)
{
    using namespace std::string_literals;
    // A lone CR, a NUL, control bytes, the caret form itself, CAD's "%%", forged DXF pairs, a
    // GBK character whose second byte is a caret (U+4E5B, 0x815E), and a name of 10 KB.
    const std::pair<std::string, std::string> points[] = {
        {"CR\rX", "C\rD"},
        {"N\0X"s, "X\0"s},
        {"\x01\t\x1B\x1F\x7F", "\x02"},
        {"^J^ ^@^", "^I"},
        {"50%%d", "%%c"},
        {"EVIL\r  8\rHACKED\r 62\r1", "X 62\r1"},
        {"\xB5\xE3\x81\x5E", "\x81\x5E"},
        {std::string(10240, 'L'), "q\"<&>"},
    };
    std::string raw = "KRT-500 v3.0\r\nSTN K0,1.520,CTRL\r\n";
    std::string xyz = "KRT-500 v3.0\r\nK0,3450000.000,39500000.000,50.000\r\n";
    int i = 0;
    for (const auto& [name, code] : points) {
        raw += "SS " + name + ",1.600," + code + "\r\n";
        xyz += name + "," + std::to_string(3400000 + 7 * i) + ".123," + std::to_string(39400000 + 11 * i) + ".456,40.500\r\n";
        ++i;
    }
    const std::string rawPath = File("hostile.raw");
    const std::string xyzPath = File("hostile.xyz");
    telvar_test::WriteBytes(rawPath, raw);
    telvar_test::WriteBytes(xyzPath, xyz);
    DrawsAsTheCommandLineDoes(rawPath, xyzPath);
    const std::string drawing = telvar_test::ReadBytes(m_dir + "\xB3\xC9\xB9\xFB.dxf").value_or("");
    EXPECT_NE(drawing.find("\r\nCR^MX\r\n"), std::string::npos);
    EXPECT_EQ(drawing.find('\0'), std::string::npos);
    EXPECT_EQ(drawing.find("\r\nHACKED\r\n"), std::string::npos);
}

// The slip of a surveyor in a hurry, in the shipped program's own dialogs: the save dialog
// opens in the job's folder, where another job's coordinate file (一号工程.xyz, not loaded)
// stands; its name typed there is refused at "开始转换" and the file stays. Then the loaded
// measurement file chosen again through "浏览" is refused too: no point is added twice.
TEST_F(TelvarExeTest, AnotherJobsFieldRecordTypedInTheSaveDialogStays)
{
    const JobFiles job = WriteSampleJob();
    const std::string other = File("\xD2\xBB\xBA\xC5\xB9\xA4\xB3\xCC.xyz");
    const std::string otherBytes = telvar_test::CrLf({"KRT-500 v3.0", "K9,3512045.318,502316.774,48.215"});
    telvar_test::WriteBytes(other, otherBytes);
    ASSERT_FALSE(HasFatalFailure());

    HWND hMain = StartTelvar();
    ASSERT_NE(hMain, nullptr) << "Telvar.exe showed no window";
    ASSERT_TRUE(ChooseThroughFileDialog(hMain, 1000, job.raw));
    ASSERT_TRUE(ChooseThroughFileDialog(hMain, 1003, job.xyz));
    ASSERT_TRUE(ChooseThroughFileDialog(hMain, 1004, other));
    ASSERT_TRUE(WaitUntil([&] { return ItemText(hMain, 1006) == other; })) << "[" << ItemText(hMain, 1006) << "]";

    const struct
    {
        int nButton;
        const char* pszMessage;
    } refusals[] = {{1007, "The save file is a measurement or coordinate file!"},
                    {1000, "The file is already loaded!"}};
    for (const auto& r : refusals) {
        HWND hBox = nullptr;
        if (r.nButton == 1000) {
            ASSERT_TRUE(ChooseThroughFileDialog(hMain, 1000, job.raw));
            hBox = WaitForOwnedDialog(hMain, kWindowTimeoutMs);
        } else {
            hBox = OpenFromButton(hMain, r.nButton, "Telvar");
        }
        ASSERT_NE(hBox, nullptr) << "no message: " << r.pszMessage;
        EXPECT_NE(FindChildWithText(hBox, r.pszMessage), nullptr) << r.pszMessage;
        ASSERT_TRUE(CloseWith(hBox, IDOK));
    }
    EXPECT_EQ(telvar_test::ReadBytes(other), otherBytes);
    EXPECT_EQ(telvar_test::ReadBytes(job.raw), SampleJob::Measurement());
    EXPECT_EQ(telvar_test::ReadBytes(job.xyz), SampleJob::Coordinates());
    EXPECT_EQ(::FindWindowA("Notepad", nullptr), nullptr) << "a refused file was opened";

    ::PostMessageA(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(m_telvar.hProcess, kWindowTimeoutMs), WAIT_OBJECT_0);
}
