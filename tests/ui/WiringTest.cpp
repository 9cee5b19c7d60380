// The main window's buttons, keys and the format dialog driving the conversion: each
// button reaches its command, refusals show their message, the path fields follow the
// stored paths, and the chosen column order is kept and used.
#include <windows.h>

#include "MainWindowFixture.h"
#include "Messages.h"
#include "resource.h"

using namespace telvar_ui_test;
using telvar_test::ReadBytes;

namespace {

// The radio button of the format dialog that is checked, as its order 0 to 3; -1: none.
int CheckedOrder(HWND hFormat)
{
    int nChecked = -1;
    for (int n = 0; n < 4; ++n)
        if (::SendMessageA(::GetDlgItem(hFormat, IDC_FORMAT_0 + n), BM_GETCHECK, 0, 0) == BST_CHECKED) {
            EXPECT_EQ(nChecked, -1) << "two buttons checked";
            nChecked = n;
        }
    return nChecked;
}

// The bytes the conversion core writes for the sample job in the given order, without
// any window.
std::string ReferenceOutput(const telvar_test::ScratchDir& dir, int nOrder)
{
    telvar_test::FakePlatform platform;
    CConverter conv(platform);
    int nSaved = g_nColumnOrder;
    g_nColumnOrder = nOrder;
    EXPECT_TRUE(conv.LoadMeasurementFile(dir.File("job.raw")).Ok());
    EXPECT_TRUE(conv.LoadCoordinateFile(dir.File("job.xyz")).Ok());
    std::string path = dir.File("reference.txt");
    EXPECT_TRUE(conv.WriteOutputFile(path));
    g_nColumnOrder = nSaved;
    return ReadBytes(path).value_or("<none>");
}

}  // namespace

TEST_F(MainWindowTest, ButtonsRunTheConversionAndTheFieldsShowThePaths)
{
    const std::string raw = Write("job.raw", SampleJob::Measurement());
    const std::string xyz = Write("job.xyz", SampleJob::Coordinates());
    const std::string out = dir.File("out.txt");
    platform.openAnswers = {raw, xyz};
    platform.saveAnswers = {out};

    Run([&](HWND hDlg) {
        Click(hDlg, IDC_BROWSE_MEASURE);
        EXPECT_EQ(ItemText(hDlg, IDC_MEASURE_FILE), raw);
        EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 1);

        Click(hDlg, IDC_BROWSE_COORD);
        EXPECT_EQ(ItemText(hDlg, IDC_COORD_FILE), xyz);
        EXPECT_EQ(dlg.m_converter.m_bCoordLoaded, 1);

        Click(hDlg, IDC_BROWSE_OUTPUT);
        EXPECT_EQ(ItemText(hDlg, IDC_OUTPUT_FILE), out);
        EXPECT_EQ(ItemText(hDlg, IDC_MEASURE_FILE), raw);
        EXPECT_EQ(ItemText(hDlg, IDC_COORD_FILE), xyz);

        Click(hDlg, IDC_START_CONVERT);
        EXPECT_EQ(platform.shellOpened, std::vector<std::string>{out});

        // A path typed into a field is not read back, and the next refresh replaces it.
        ::SetWindowTextA(::GetDlgItem(hDlg, IDC_MEASURE_FILE), "typed by hand");
        Click(hDlg, IDC_CONTINUE_CONVERT);
        for (int nId : {IDC_MEASURE_FILE, IDC_COORD_FILE, IDC_OUTPUT_FILE})
            EXPECT_EQ(ItemText(hDlg, nId), "") << nId;

        Click(hDlg, IDC_START_CONVERT);
    });

    EXPECT_EQ(platform.openFilters, (std::vector<std::string>{kFilterMeasure, kFilterCoord}));
    EXPECT_EQ(platform.saveFilters, std::vector<std::string>{"*.txt|*.txt|*.dxf|*.dxf"});
    EXPECT_EQ(platform.saveExtensions, std::vector<std::string>{"txt"});
    EXPECT_EQ(ReadBytes(out), ReferenceOutput(dir, 0));
    EXPECT_EQ(ReadBytes(out).value_or("").rfind(SampleJob::FirstLineOrder0(), 0), 0u);
    // After the reset the conversion is refused again, and nothing more is opened.
    EXPECT_MESSAGES(platform, kMsgSelectSave);
    EXPECT_EQ(platform.shellOpened.size(), 1u);
    EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded + dlg.m_converter.m_bCoordLoaded + dlg.m_converter.m_bOutputChosen, 0);
}

TEST_F(MainWindowTest, RefusedStepsShowTheirMessageWithoutAFileDialog)
{
    const struct
    {
        int nButton;
        const char* pszMessage;
    } cases[] = {
        {IDC_BROWSE_COORD, kMsgSelectFirst},
        {IDC_BROWSE_OUTPUT, kMsgSelectSecond},
        {IDC_START_CONVERT, kMsgSelectSave},
    };
    Run([&](HWND hDlg) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.nButton);
            platform.messages.clear();
            Click(hDlg, c.nButton);
            EXPECT_MESSAGES(platform, c.pszMessage);
        }
        for (int nId : {IDC_MEASURE_FILE, IDC_COORD_FILE, IDC_OUTPUT_FILE})
            EXPECT_EQ(ItemText(hDlg, nId), "") << nId;
    });
    EXPECT_TRUE(platform.openFilters.empty());
    EXPECT_TRUE(platform.saveFilters.empty());
    EXPECT_TRUE(platform.shellOpened.empty());
}

// A drawing's names and codes are checked in the system's code page before they are
// written: a GBK lead byte before a CR (which would take the CR into a character and end the
// value line) refuses the drawing with its line, as telvar-convert refuses it. The text file
// takes the same bytes as they stand.
TEST_F(MainWindowTest, ADrawingOfTextNotValidInTheCodePageIsRefused)
{
    const std::string raw = Write("job.raw", "KRT-500 v3.0\r\nSS A,1.6,K\r\nSS B\x81\r,1.6,X\x81\r 62\r\n");
    const std::string xyz = Write("job.xyz", "KRT-500 v3.0\r\nA,1,2,3\r\nB\x81\r,4,5,6\r\n");
    const std::string dxf = dir.File("out.dxf");
    const std::string txt = dir.File("out.txt");
    platform.openAnswers = {raw, xyz};
    platform.saveAnswers = {dxf, txt};
    Run([&](HWND hDlg) {
        Click(hDlg, IDC_BROWSE_MEASURE);
        Click(hDlg, IDC_BROWSE_COORD);
        Click(hDlg, IDC_BROWSE_OUTPUT);
        Click(hDlg, IDC_START_CONVERT);
        EXPECT_MESSAGES(platform, "Text at line 3 is not valid in code page 936!");
        EXPECT_FALSE(ReadBytes(dxf).has_value()) << "nothing is written";
        platform.messages.clear();
        Click(hDlg, IDC_BROWSE_OUTPUT);
        Click(hDlg, IDC_START_CONVERT);
        EXPECT_NO_MESSAGES(platform);
    });
    EXPECT_EQ(ReadBytes(txt), std::string("A,K,1.000,2.000,3.000\r\nB\x81\r,X\x81\r 62,4.000,5.000,6.000\r\n"));
    EXPECT_EQ(platform.shellOpened, std::vector<std::string>{txt});
}

TEST_F(MainWindowTest, CancelledOrRejectedMeasurementFileOpensNoGate)
{
    const std::string bad = Write("bad.raw", "KRT-999 v3.0\r\nSTN A,1.0,\r\n");
    platform.openAnswers = {std::nullopt, bad};
    Run([&](HWND hDlg) {
        Click(hDlg, IDC_BROWSE_MEASURE);  // cancelled
        EXPECT_NO_MESSAGES(platform);
        EXPECT_EQ(dlg.m_converter.m_strMeasureFile, "");

        Click(hDlg, IDC_BROWSE_MEASURE);
        EXPECT_MESSAGES(platform, kMsgFileForm);
        // Stored, but shown only at the next refresh of the fields.
        EXPECT_EQ(dlg.m_converter.m_strMeasureFile, bad);
        EXPECT_EQ(ItemText(hDlg, IDC_MEASURE_FILE), "");

        platform.messages.clear();
        Click(hDlg, IDC_BROWSE_COORD);
        EXPECT_MESSAGES(platform, kMsgSelectFirst);
    });
    EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 0);
}

TEST_F(MainWindowTest, FormatDialogShowsStoresAndKeepsTheOrderThroughTheReset)
{
    Write("job.raw", SampleJob::Measurement());
    Write("job.xyz", SampleJob::Coordinates());
    const std::string out = dir.File("out.txt");
    platform.openAnswers = {dir.File("job.raw"), dir.File("job.xyz")};
    platform.saveAnswers = {out};

    // Ways of leaving the dialog without storing the selection.
    const std::vector<std::pair<const char*, std::function<void(HWND)>>> cancels = {
        {"取消", [](HWND h) { Click(h, IDCANCEL); }},
        {"Escape", [](HWND h) { PressKey(::GetDlgItem(h, IDC_FORMAT_0 + 3), VK_ESCAPE); }},
        {"close box", [](HWND h) { ::PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };

    Run([&](HWND hDlg) {
        HWND hFormat = OpenFrom(hDlg, IDC_OUTPUT_FORMAT);
        ASSERT_NE(hFormat, nullptr);
        EXPECT_EQ(CheckedOrder(hFormat), 0);
        Click(hFormat, IDC_FORMAT_3);
        ClickLater(hFormat, IDOK);
        ASSERT_TRUE(WaitForReturnFrom(hFormat, hDlg));
        EXPECT_EQ(g_nColumnOrder, 3);

        for (const auto& [pszWay, cancel] : cancels) {
            SCOPED_TRACE(pszWay);
            hFormat = OpenFrom(hDlg, IDC_OUTPUT_FORMAT);
            ASSERT_NE(hFormat, nullptr);
            EXPECT_EQ(CheckedOrder(hFormat), 3);
            Click(hFormat, IDC_FORMAT_1);
            EXPECT_EQ(CheckedOrder(hFormat), 1);
            cancel(hFormat);
            ASSERT_TRUE(WaitForReturnFrom(hFormat, hDlg));
            EXPECT_EQ(g_nColumnOrder, 3);
        }

        Click(hDlg, IDC_CONTINUE_CONVERT);
        EXPECT_EQ(g_nColumnOrder, 3);
        for (int nId : {IDC_BROWSE_MEASURE, IDC_BROWSE_COORD, IDC_BROWSE_OUTPUT, IDC_START_CONVERT})
            Click(hDlg, nId);
    });

    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(ReadBytes(out), ReferenceOutput(dir, 3));
    EXPECT_EQ(ReadBytes(out).value_or("").rfind(SampleJob::FirstLineOrder3(), 0), 0u);
}

TEST_F(MainWindowTest, EscapeClosesTheWindowWithoutWriting)
{
    INT_PTR nResult = Run([](HWND hDlg) {
        PressKey(::GetDlgItem(hDlg, IDC_BROWSE_MEASURE), VK_ESCAPE);
        EXPECT_TRUE(WaitForClosed(hDlg));
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_TRUE(platform.openFilters.empty());
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(MainWindowTest, EnterInAPathFieldClosesTheWindow)
{
    INT_PTR nResult = Run([](HWND hDlg) {
        SetFocusTo(hDlg, IDC_COORD_FILE);
        PressKey(::GetDlgItem(hDlg, IDC_COORD_FILE), VK_RETURN);
        EXPECT_TRUE(WaitForClosed(hDlg));
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_NO_MESSAGES(platform);
}

// Enter on a push button presses it, however the button got the focus: Wine makes
// only a button reached by Tab (or WM_NEXTDLGCTL) the default one, so without the
// dialog layer's help Enter would close the window in the first two cases.
TEST_F(MainWindowTest, EnterOnAFocusedButtonPressesIt)
{
    const DWORD nThread = ::GetCurrentThreadId();
    const struct
    {
        const char* pszHow;
        int nButton;                      // where the focus is before Enter
        std::function<void(HWND)> focus;  // puts it there
        std::function<void(HWND)> expectPressed;
    } cases[] = {
        {"at start", IDC_BROWSE_MEASURE, [&](HWND) { platform.openAnswers = {std::nullopt}; },  // cancelled
         [&](HWND) {
             EXPECT_TRUE(WaitUntil([&] { return platform.openFilters.size() == 1; }, 5000));
             EXPECT_EQ(platform.openFilters, std::vector<std::string>{kFilterMeasure});
         }},
        {"after the About box closed by Escape", IDC_ABOUT,
         [](HWND hDlg) {
             HWND hAbout = OpenFrom(hDlg, IDC_ABOUT);
             ASSERT_NE(hAbout, nullptr);
             PressKey(::GetDlgItem(hAbout, IDOK), VK_ESCAPE);
             ASSERT_TRUE(WaitForReturnFrom(hAbout, hDlg));
         },
         [](HWND hDlg) {
             HWND hAbout = WaitForOwnedDialog(hDlg);
             ASSERT_NE(hAbout, nullptr) << "the About box did not open again";
             EXPECT_EQ(Text(hAbout), Ansi("关于"));
             Click(hAbout, IDOK);
             EXPECT_TRUE(WaitForReturnFrom(hAbout, hDlg));
         }},
        {"reached by Tab", IDC_BROWSE_COORD, [](HWND hDlg) { SetFocusTo(hDlg, IDC_BROWSE_COORD); },
         [&](HWND) {
             EXPECT_TRUE(WaitUntil([&] { return !platform.messages.empty(); }, 5000));
             EXPECT_MESSAGES(platform, kMsgSelectFirst);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszHow);
        platform.openFilters.clear();
        platform.messages.clear();
        INT_PTR nResult = Run([&](HWND hDlg) {
            c.focus(hDlg);
            ASSERT_EQ(FocusOf(nThread), ::GetDlgItem(hDlg, c.nButton));
            PressKey(::GetDlgItem(hDlg, c.nButton), VK_RETURN);
            c.expectPressed(hDlg);
            EXPECT_TRUE(::IsWindowVisible(hDlg));
        });
        EXPECT_EQ(nResult, IDCANCEL);  // closed by the fixture afterwards
    }
}

TEST_F(MainWindowTest, F1AndTheHelpCommandAskForTheMainWindowsHelpTopic)
{
    Run([&](HWND hDlg) {
        PressKey(::GetDlgItem(hDlg, IDC_BROWSE_MEASURE), VK_F1);
        EXPECT_TRUE(WaitUntil([&] { return dlg.helpRequests.size() == 1; }, 5000));
        ::SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(57670, BN_CLICKED), 0);
        EXPECT_TRUE(::IsWindowVisible(hDlg));
    });
    EXPECT_EQ(dlg.helpRequests, (std::vector<DWORD>{0x20000 + 102, 0x20000 + 102}));
    // The help file is named like the executable.
    std::string helpFile = win::HelpFilePath();
    char szExe[MAX_PATH];
    std::string exe(szExe, ::GetModuleFileNameA(nullptr, szExe, sizeof szExe));
    EXPECT_EQ(helpFile, exe.substr(0, exe.rfind('.')) + ".HLP");
}

// After a conversion the caption tells what was written, and the reset gives the template's
// caption back; every refresh leaves each path field showing the end of its path, so that a
// long path shows its file name.
TEST_F(MainWindowTest, CaptionTellsWhatWasWrittenAndFieldsShowTheFileNames)
{
    const std::string stem(120, 'n');
    const std::string raw = Write(stem + ".raw", SampleJob::Measurement());
    const std::string xyz = Write(stem + ".xyz", SampleJob::Coordinates());
    const std::string out = dir.File(stem + ".txt");
    platform.openAnswers = {raw, xyz};
    platform.saveAnswers = {out};

    // The field's caret is at the end of its text and its first visible character is not
    // the path's first.
    const auto expectEndShown = [](HWND hDlg, int nId) {
        const HWND hEdit = ::GetDlgItem(hDlg, nId);
        const int nLength = ::GetWindowTextLengthA(hEdit);
        DWORD nStart = 0, nEnd = 0;
        ::SendMessageA(hEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&nStart), reinterpret_cast<LPARAM>(&nEnd));
        EXPECT_EQ(nStart, static_cast<DWORD>(nLength)) << nId;
        EXPECT_EQ(nEnd, static_cast<DWORD>(nLength)) << nId;
        RECT rc;
        ::GetClientRect(hEdit, &rc);
        const LRESULT first = ::SendMessageA(hEdit, EM_CHARFROMPOS, 0, MAKELPARAM(2, (rc.bottom - rc.top) / 2));
        EXPECT_GT(LOWORD(first), 0) << nId << ": the start of the path is shown";
    };

    std::string caption;
    Run([&](HWND hDlg) {
        caption = Text(hDlg);
        EXPECT_FALSE(caption.empty());
        Click(hDlg, IDC_BROWSE_MEASURE);
        expectEndShown(hDlg, IDC_MEASURE_FILE);
        Click(hDlg, IDC_BROWSE_COORD);
        expectEndShown(hDlg, IDC_COORD_FILE);
        Click(hDlg, IDC_BROWSE_OUTPUT);
        for (int nId : {IDC_MEASURE_FILE, IDC_COORD_FILE, IDC_OUTPUT_FILE})
            expectEndShown(hDlg, nId);
        EXPECT_EQ(Text(hDlg), caption) << "nothing written yet";

        Click(hDlg, IDC_START_CONVERT);
        EXPECT_EQ(Text(hDlg), caption + " - 6 points written, 1 without coordinates");
        Click(hDlg, IDC_CONTINUE_CONVERT);
        EXPECT_EQ(Text(hDlg), caption);
    });
    EXPECT_EQ(platform.shellOpened, std::vector<std::string>{out});
}
