// The real Telvar.exe in its own process and window: the files are chosen through the
// real common file dialogs, the conversion runs from "开始转换", and the written file
// must be byte for byte what telvar-convert writes for the same inputs.
#include <windows.h>

#include <optional>

#include "TestSupport.h"
#include "UiTestSupport.h"

using namespace telvar_ui_test;

namespace {

// Control ids of the common file dialog: the file name box (a combo box in the Explorer
// style, an edit box in the old style).
constexpr int kFileNameCombo = 0x047c;
constexpr int kFileNameEdit = 0x0480;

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
        if (m_telvar.hProcess) {
            EndProcess(m_telvar.dwProcessId, nullptr);
            ::CloseHandle(m_telvar.hProcess);
            ::CloseHandle(m_telvar.hThread);
        }
        for (const std::string& file : m_files)
            ::DeleteFileA(file.c_str());
        ::RemoveDirectoryA(m_dir.c_str());
    }

    std::string File(const std::string& name)
    {
        m_files.push_back(m_dir + name);
        return m_dir + name;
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
    HWND StartTelvar(const std::string& exe = WinPath(TELVAR_EXE))
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string line = "\"" + exe + "\"";
        if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_telvar))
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
            30000);
    }

    // Presses a browse button, types the path into the file dialog's name box and
    // presses the dialog's OK.
    static void ChooseThroughFileDialog(HWND hMain, int nButton, const std::string& typed)
    {
        ClickLater(hMain, nButton);
        HWND hFileDlg = WaitForOwnedDialog(hMain, 20000);
        ASSERT_NE(hFileDlg, nullptr) << "no file dialog from button " << nButton;
        HWND hName = ::GetDlgItem(hFileDlg, kFileNameCombo);
        if (!hName)
            hName = ::GetDlgItem(hFileDlg, kFileNameEdit);
        ASSERT_NE(hName, nullptr) << "no file name box";
        ::SendMessageA(hName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        ClickLater(hFileDlg, IDOK);
        ASSERT_TRUE(WaitForClosed(hFileDlg)) << "the file dialog did not take " << typed;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
    PROCESS_INFORMATION m_telvar = {};
    DWORD m_nNotepadPid = 0;
};

}  // namespace

TEST_F(TelvarExeTest, ConvertsThroughTheRealFileDialogsLikeTheCommandLineTool)
{
    const std::string raw = File("\xB2\xE2\xC1\xBF.raw");  // 测量.raw
    const std::string xyz = File("job.xyz");
    const std::string expected = File("expected.txt");
    const std::string output = File("\xB3\xC9\xB9\xFB.txt");  // 成果.txt
    ASSERT_NO_FATAL_FAILURE(telvar_test::WriteBytes(raw, SampleJob::Measurement()));
    ASSERT_NO_FATAL_FAILURE(telvar_test::WriteBytes(xyz, SampleJob::Coordinates()));

    ASSERT_EQ(RunToEnd("\"" + WinPath(TELVAR_CONVERT_EXE) + "\" \"" + raw + "\" \"" + xyz + "\" \"" + expected + "\""),
              0);
    std::optional<std::string> reference = telvar_test::ReadBytes(expected);
    ASSERT_TRUE(reference.has_value());
    ASSERT_EQ(reference->rfind(SampleJob::FirstLineOrder0(), 0), 0u) << *reference;

    HWND hMain = StartTelvar();
    ASSERT_NE(hMain, nullptr) << "Telvar.exe showed no window";

    // The real message box: warning over the main window, captioned with the program's name.
    ClickLater(hMain, 1007);
    HWND hBox = WaitForOwnedDialog(hMain);
    ASSERT_NE(hBox, nullptr) << "no message for a conversion without files";
    EXPECT_EQ(Text(hBox), "Telvar");
    EXPECT_NE(FindChildWithText(hBox, "Select the save file path!"), nullptr);
    ClickLater(hBox, IDOK);
    ASSERT_TRUE(WaitForClosed(hBox));

    ChooseThroughFileDialog(hMain, 1000, raw);
    EXPECT_TRUE(WaitUntil([&] { return ItemText(hMain, 1001) == raw; })) << ItemText(hMain, 1001);
    ChooseThroughFileDialog(hMain, 1003, xyz);
    EXPECT_TRUE(WaitUntil([&] { return ItemText(hMain, 1002) == xyz; })) << ItemText(hMain, 1002);
    // Typed without its extension: the save dialog adds ".txt".
    ChooseThroughFileDialog(hMain, 1004, output.substr(0, output.size() - 4));
    EXPECT_TRUE(WaitUntil([&] { return ItemText(hMain, 1006) == output; })) << ItemText(hMain, 1006);

    ClickLater(hMain, 1007);

    // The shell opens the written file in the viewer for text files.
    HWND hViewer = WaitFor(
        [] {
            HWND h = ::FindWindowA("Notepad", nullptr);
            return h && ::IsWindowVisible(h) ? h : nullptr;
        },
        30000);
    if (hViewer) {
        ::GetWindowThreadProcessId(hViewer, &m_nNotepadPid);
        EXPECT_NE(Text(hViewer).find("\xB3\xC9\xB9\xFB"), std::string::npos) << Text(hViewer);
        EndProcess(m_nNotepadPid, hViewer);
        m_nNotepadPid = 0;
    } else {
        ADD_FAILURE() << "the written file was not opened through the shell";
    }

    EXPECT_EQ(telvar_test::ReadBytes(output), reference);

    // Closing the window ends the program.
    ::PostMessageA(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(m_telvar.hProcess, 10000), WAIT_OBJECT_0);
    DWORD nExit = 1;
    ::GetExitCodeProcess(m_telvar.hProcess, &nExit);
    EXPECT_EQ(nExit, 0u);
}

TEST_F(TelvarExeTest, MessagesAreCaptionedWithTheProgramsFileNameWhateverItsBytes)
{
    // 淺水.exe: the second byte of 淺 in GBK is a backslash.
    const std::string title = "\x9C\x5C\xCB\xAE";
    const std::string exe = File(title + ".exe");
    ASSERT_TRUE(::CopyFileA(WinPath(TELVAR_EXE).c_str(), exe.c_str(), FALSE)) << ::GetLastError();

    HWND hMain = StartTelvar(exe);
    ASSERT_NE(hMain, nullptr) << "the renamed program showed no window";
    ClickLater(hMain, 1003);
    HWND hBox = WaitForOwnedDialog(hMain);
    ASSERT_NE(hBox, nullptr) << "no message for the coordinate step before the measurement step";
    EXPECT_EQ(Text(hBox), title);
    EXPECT_NE(FindChildWithText(hBox, "Select the first file path!"), nullptr);
    ClickLater(hBox, IDOK);
    ASSERT_TRUE(WaitForClosed(hBox));

    ::PostMessageA(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(m_telvar.hProcess, 10000), WAIT_OBJECT_0);
}
