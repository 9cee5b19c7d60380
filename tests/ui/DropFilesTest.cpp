// Files dropped onto the main window, sent as Explorer sends them: a WM_DROPFILES whose
// handle is a DROPFILES block with the drop point and the ANSI file names. A dropped file
// must reach the same command as its button, with the command's own gates and messages,
// and never open a file dialog.
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>

#include "MainWindowFixture.h"
#include "Messages.h"
#include "resource.h"

using namespace telvar_ui_test;
using telvar_test::ReadBytes;

namespace {

// What Explorer hands the window: the block belongs to the receiver, which frees it.
HDROP MakeDrop(const std::vector<std::string>& paths, POINT pt, bool bNonClient)
{
    size_t nBytes = sizeof(DROPFILES) + 1;
    for (const std::string& path : paths)
        nBytes += path.size() + 1;
    HGLOBAL hMem = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, nBytes);
    auto* pDrop = static_cast<DROPFILES*>(::GlobalLock(hMem));
    pDrop->pFiles = sizeof(DROPFILES);
    pDrop->pt = pt;
    pDrop->fNC = bNonClient;
    pDrop->fWide = FALSE;
    char* pNames = reinterpret_cast<char*>(pDrop) + sizeof(DROPFILES);
    for (const std::string& path : paths) {
        std::memcpy(pNames, path.c_str(), path.size() + 1);
        pNames += path.size() + 1;
    }
    ::GlobalUnlock(hMem);
    return static_cast<HDROP>(hMem);
}

// Drops paths at pt (client coordinates of hDlg) and returns when the window has
// handled the drop.
void DropAt(HWND hDlg, POINT pt, const std::vector<std::string>& paths, bool bNonClient = false)
{
    ::SendMessageA(hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths, pt, bNonClient)), 0);
}

POINT CentreOf(HWND hDlg, int nId)
{
    RECT rc;
    ::GetWindowRect(::GetDlgItem(hDlg, nId), &rc);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// In the window, inside the group box, on no path field and no button.
POINT Elsewhere(HWND hDlg)
{
    RECT rc = {20, 120, 0, 0};
    ::MapDialogRect(hDlg, &rc);
    POINT pt = {rc.left, rc.top};
    HWND hUnder = ::ChildWindowFromPoint(hDlg, pt);
    const int nUnder = static_cast<short>(::GetDlgCtrlID(hUnder));
    EXPECT_TRUE(hUnder == hDlg || nUnder == IDC_STATIC) << nUnder;
    return pt;
}

void DropOn(HWND hDlg, int nId, const std::vector<std::string>& paths)
{
    DropAt(hDlg, CentreOf(hDlg, nId), paths);
}

void DropElsewhere(HWND hDlg, const std::vector<std::string>& paths)
{
    DropAt(hDlg, Elsewhere(hDlg), paths);
}

constexpr int kSampleRecords = 6;  // records of SampleJob::Measurement()

class DropFilesTest : public MainWindowTest
{
protected:
    DropFilesTest() : raw(Write("job.raw", SampleJob::Measurement())), xyz(Write("job.xyz", SampleJob::Coordinates()))
    {
    }

    // The bytes the core writes for the sample job in order 0, without any window.
    std::string Reference()
    {
        telvar_test::FakePlatform quiet;
        CConverter conv(quiet);
        EXPECT_TRUE(conv.LoadMeasurementFile(raw).Ok());
        EXPECT_TRUE(conv.LoadCoordinateFile(xyz).Ok());
        const std::string path = dir.File("reference.out");
        EXPECT_TRUE(conv.WriteOutputFile(path));
        return ReadBytes(path).value_or("<none>");
    }

    void ExpectFields(HWND hDlg, const std::string& measure, const std::string& coord, const std::string& output)
    {
        EXPECT_EQ(ItemText(hDlg, IDC_MEASURE_FILE), measure);
        EXPECT_EQ(ItemText(hDlg, IDC_COORD_FILE), coord);
        EXPECT_EQ(ItemText(hDlg, IDC_OUTPUT_FILE), output);
    }

    // No drop may open a file dialog: the fake platform fails the test if one asks it.
    void ExpectNoFileDialog()
    {
        EXPECT_TRUE(platform.openFilters.empty());
        EXPECT_TRUE(platform.saveFilters.empty());
    }

    const std::string raw;
    const std::string xyz;
};

}  // namespace

TEST_F(DropFilesTest, TheWindowAcceptsDroppedFiles)
{
    Run([&](HWND hDlg) { EXPECT_TRUE(::GetWindowLongA(hDlg, GWL_EXSTYLE) & WS_EX_ACCEPTFILES); });
}

// Each path field and each "浏览" button takes the file for its own command, whatever
// the file's extension; the output is written only by "开始转换".
TEST_F(DropFilesTest, AFileDroppedOnAFieldOrItsButtonGoesToThatCommand)
{
    const std::string coordAsText = Write("coords.txt", SampleJob::Coordinates());
    const std::string out = Write("out.txt", "old contents\r\n");
    const std::string noExtension = Write("result", "");
    const struct
    {
        const char* pszHow;
        int nMeasure, nCoord, nOutput;  // where each file is dropped
    } cases[] = {
        {"on the path fields", IDC_MEASURE_FILE, IDC_COORD_FILE, IDC_OUTPUT_FILE},
        {"on the buttons", IDC_BROWSE_MEASURE, IDC_BROWSE_COORD, IDC_BROWSE_OUTPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszHow);
        telvar_test::WriteBytes(out, "old contents\r\n");
        platform.shellOpened.clear();
        Run([&](HWND hDlg) {
            DropOn(hDlg, c.nMeasure, {raw});
            ExpectFields(hDlg, raw, "", "");
            EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 1);
            EXPECT_EQ(dlg.m_converter.m_nRecordCount, kSampleRecords);

            DropOn(hDlg, c.nCoord, {coordAsText});
            ExpectFields(hDlg, raw, coordAsText, "");
            EXPECT_EQ(dlg.m_converter.m_bCoordLoaded, 1);

            // A name without an extension gets ".txt", as typed into the save dialog.
            DropOn(hDlg, c.nOutput, {noExtension});
            ExpectFields(hDlg, raw, coordAsText, noExtension + ".txt");
            DropOn(hDlg, c.nOutput, {out});
            ExpectFields(hDlg, raw, coordAsText, out);
            EXPECT_EQ(dlg.m_converter.m_bOutputChosen, 1);
            EXPECT_EQ(ReadBytes(out), "old contents\r\n");
            EXPECT_TRUE(platform.shellOpened.empty());

            Click(hDlg, IDC_START_CONVERT);
            EXPECT_EQ(platform.shellOpened, std::vector<std::string>{out});
            Click(hDlg, IDC_CONTINUE_CONVERT);
        });
        EXPECT_NO_MESSAGES(platform);
        ExpectNoFileDialog();
        EXPECT_EQ(ReadBytes(out), Reference());
        EXPECT_FALSE(ReadBytes(noExtension + ".txt"));
    }
}

TEST_F(DropFilesTest, ElsewhereTheExtensionChoosesTheCommandInAnyLetterCase)
{
    const std::string upperRaw = Write("JOB2.RAW", SampleJob::Measurement());
    const std::string mixedXyz = Write("Job2.Xyz", SampleJob::Coordinates());
    const std::string text = Write("notes.txt", SampleJob::Coordinates());
    Run([&](HWND hDlg) {
        // Another extension outside a field: nothing happens, not even a message.
        DropElsewhere(hDlg, {text});
        ExpectFields(hDlg, "", "", "");
        EXPECT_NO_MESSAGES(platform);

        DropElsewhere(hDlg, {upperRaw});
        ExpectFields(hDlg, upperRaw, "", "");
        // On the title bar (outside the client area) it is the same.
        DropAt(hDlg, {10, 5}, {mixedXyz}, true);
        ExpectFields(hDlg, upperRaw, mixedXyz, "");
        EXPECT_EQ(dlg.m_converter.m_bCoordLoaded, 1);

        // Never the output: a .txt dropped outside the output field is ignored.
        DropElsewhere(hDlg, {text});
        EXPECT_EQ(dlg.m_converter.m_bOutputChosen, 0);
        ExpectFields(hDlg, upperRaw, mixedXyz, "");
    });
    EXPECT_NO_MESSAGES(platform);
    ExpectNoFileDialog();
}

// Several files dropped together (Explorer lists them in its own order) load in the
// workflow's order, wherever they land; files of other extensions among them are left.
TEST_F(DropFilesTest, SeveralFilesAtOnceLoadMeasurementThenCoordinates)
{
    const std::string text = Write("notes.txt", "");
    const struct
    {
        const char* pszWhere;
        std::function<void(HWND, const std::vector<std::string>&)> drop;
    } cases[] = {
        {"elsewhere", [](HWND h, const std::vector<std::string>& p) { DropElsewhere(h, p); }},
        {"on the output field", [](HWND h, const std::vector<std::string>& p) { DropOn(h, IDC_OUTPUT_FILE, p); }},
        {"on the measurement button",
         [](HWND h, const std::vector<std::string>& p) { DropOn(h, IDC_BROWSE_MEASURE, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhere);
        Run([&](HWND hDlg) {
            c.drop(hDlg, {xyz, text, raw});
            ExpectFields(hDlg, raw, xyz, "");
            EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 1);
            EXPECT_EQ(dlg.m_converter.m_bCoordLoaded, 1);
            EXPECT_EQ(dlg.m_converter.m_bOutputChosen, 0);
            EXPECT_EQ(dlg.m_converter.m_nRecordCount, kSampleRecords);
            Click(hDlg, IDC_CONTINUE_CONVERT);
        });
        EXPECT_NO_MESSAGES(platform);
        ExpectNoFileDialog();
    }
}

// The commands' own gates and messages, and a refused command leaves no dropped path
// behind for the next click.
TEST_F(DropFilesTest, DroppedFilesMeetTheCommandsOwnChecks)
{
    const std::string bad = Write("bad.raw", "KRT-999 v3.0\r\nSTN A,1.0,\r\n");
    const std::string xyz2 = Write("second.xyz", SampleJob::Coordinates());
    const std::string second = Write("second.raw", SampleJob::Measurement());
    const std::string out = dir.File("out.txt");
    platform.openAnswers = {xyz2};
    Run([&](HWND hDlg) {
        DropOn(hDlg, IDC_COORD_FILE, {xyz});
        EXPECT_MESSAGES(platform, kMsgSelectFirst);
        DropElsewhere(hDlg, {xyz});
        EXPECT_MESSAGES(platform, kMsgSelectFirst, kMsgSelectFirst);
        ExpectFields(hDlg, "", "", "");
        EXPECT_EQ(dlg.m_converter.m_strCoordFile, "");

        platform.messages.clear();
        DropElsewhere(hDlg, {bad});
        EXPECT_MESSAGES(platform, kMsgFileForm);
        EXPECT_EQ(dlg.m_converter.m_strMeasureFile, bad);  // kept, as with the button
        EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 0);

        // A second measurement file appends, as the button does; the same one again is
        // refused, as by the button.
        platform.messages.clear();
        DropElsewhere(hDlg, {raw});
        DropOn(hDlg, IDC_MEASURE_FILE, {second});
        EXPECT_EQ(dlg.m_converter.m_nRecordCount, 2 * kSampleRecords);
        EXPECT_NO_MESSAGES(platform);
        DropOn(hDlg, IDC_MEASURE_FILE, {raw});
        EXPECT_EQ(dlg.m_converter.m_nRecordCount, 2 * kSampleRecords);
        EXPECT_MESSAGES(platform, kMsgAlreadyLoaded);
        platform.messages.clear();

        DropOn(hDlg, IDC_OUTPUT_FILE, {out});
        EXPECT_MESSAGES(platform, kMsgSelectSecond);
        EXPECT_EQ(dlg.m_converter.m_strOutputFile, "");

        // The next button still asks the user: the refused drop left no path behind.
        platform.messages.clear();
        Click(hDlg, IDC_BROWSE_COORD);
        // The field names the last file loaded: the refused one changed nothing.
        ExpectFields(hDlg, second, xyz2, "");
        EXPECT_NO_MESSAGES(platform);
    });
    EXPECT_EQ(platform.openFilters, std::vector<std::string>{kFilterCoord});
    EXPECT_TRUE(platform.saveFilters.empty());
    EXPECT_FALSE(ReadBytes(out));
}

TEST_F(DropFilesTest, AFolderDroppedIsIgnored)
{
    // Folders named like the files, so that only their being folders tells them apart.
    const std::string folderRaw = dir.File("folder.raw");
    const std::string folderXyz = dir.File("folder.xyz");
    std::filesystem::create_directory(folderRaw);
    std::filesystem::create_directory(folderXyz);
    Run([&](HWND hDlg) {
        DropElsewhere(hDlg, {folderRaw});
        DropOn(hDlg, IDC_MEASURE_FILE, {folderXyz});
        DropOn(hDlg, IDC_OUTPUT_FILE, {dir.Path()});
        ExpectFields(hDlg, "", "", "");
        EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 0);
        EXPECT_NO_MESSAGES(platform);

        // With files: the files are taken, the folders left.
        DropElsewhere(hDlg, {folderXyz, raw, folderRaw, xyz});
        ExpectFields(hDlg, raw, xyz, "");
        // A folder and one file on a field: the file goes to the field's command.
        DropOn(hDlg, IDC_OUTPUT_FILE, {folderRaw, dir.File("out.txt")});
        ExpectFields(hDlg, raw, xyz, dir.File("out.txt"));
    });
    EXPECT_NO_MESSAGES(platform);
    ExpectNoFileDialog();
}

// With the real Windows platform: a drop answers the command's file choice, so no file
// dialog appears.
TEST(DropFilesRealPlatformTest, ADropOpensNoFileDialog)
{
    telvar_test::ScratchDir dir;
    const std::string raw = dir.File("job.raw");
    const std::string xyz = dir.File("job.xyz");
    const std::string out = dir.File("out.txt");
    telvar_test::WriteBytes(raw, SampleJob::Measurement());
    telvar_test::WriteBytes(xyz, SampleJob::Coordinates());
    g_nColumnOrder = 0;
    CTelvarDlg dlg;
    const DWORD nThread = ::GetCurrentThreadId();
    RunWithUser(
        [&] { dlg.DoModal(); },
        [&] {
            HWND hDlg = WaitForThreadDialog(nThread);
            ASSERT_NE(hDlg, nullptr);
            // Posted, as Explorer does: the window's thread handles it when it can.
            for (const auto& [nId, path] :
                 {std::pair<int, std::string>{IDC_MEASURE_FILE, raw}, {IDC_BROWSE_COORD, xyz}, {IDC_OUTPUT_FILE, out}})
                ::PostMessageA(hDlg, WM_DROPFILES,
                               reinterpret_cast<WPARAM>(MakeDrop({path}, CentreOf(hDlg, nId), false)), 0);
            EXPECT_TRUE(WaitUntil([&] { return ItemText(hDlg, IDC_OUTPUT_FILE) == out; }, 5000));
            EXPECT_EQ(WaitForOwnedDialog(hDlg, 500), nullptr) << "a dialog opened";
            EXPECT_EQ(ItemText(hDlg, IDC_MEASURE_FILE), raw);
            EXPECT_EQ(ItemText(hDlg, IDC_COORD_FILE), xyz);
            EXPECT_EQ(ItemText(hDlg, IDC_OUTPUT_FILE), out);
            ::PostMessageA(hDlg, WM_CLOSE, 0, 0);
        });
    EXPECT_EQ(dlg.m_converter.m_bOutputChosen, 1);
    EXPECT_FALSE(ReadBytes(out));
}

// A measurement or coordinate file dropped on the output's field or button, by a slip of
// the hand, goes by its extension to its own command: it never becomes the output, and
// "开始转换" never replaces it.
TEST_F(DropFilesTest, ARawOrXyzDroppedOnTheOutputGoesToItsOwnCommand)
{
    const std::string otherRaw = Write("OTHER.RAW", SampleJob::Measurement());
    const std::string otherXyz = Write("other.Xyz", SampleJob::Coordinates());
    const std::string out = dir.File("out.txt");
    for (const int nWhere : {IDC_OUTPUT_FILE, IDC_BROWSE_OUTPUT}) {
        SCOPED_TRACE(nWhere == IDC_OUTPUT_FILE ? "on the output field" : "on the output button");
        Run([&](HWND hDlg) {
            // Before any other step: the measurement command takes it, with no refusal.
            DropOn(hDlg, nWhere, {raw});
            ExpectFields(hDlg, raw, "", "");
            EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 1);
            DropOn(hDlg, nWhere, {xyz});
            ExpectFields(hDlg, raw, xyz, "");
            EXPECT_EQ(dlg.m_converter.m_bCoordLoaded, 1);
            DropOn(hDlg, nWhere, {out});
            ExpectFields(hDlg, raw, xyz, out);

            // Another job's files, in other letter cases, with the output chosen.
            DropOn(hDlg, nWhere, {otherRaw});
            DropOn(hDlg, nWhere, {otherXyz});
            ExpectFields(hDlg, otherRaw, otherXyz, out);
            EXPECT_EQ(dlg.m_converter.m_nRecordCount, 2 * kSampleRecords);
            EXPECT_EQ(dlg.m_converter.m_strOutputFile, out);

            Click(hDlg, IDC_START_CONVERT);
            EXPECT_EQ(platform.shellOpened, std::vector<std::string>{out});
            platform.shellOpened.clear();
            Click(hDlg, IDC_CONTINUE_CONVERT);
        });
        EXPECT_NO_MESSAGES(platform);
        ExpectNoFileDialog();
        EXPECT_EQ(ReadBytes(raw), SampleJob::Measurement());
        EXPECT_EQ(ReadBytes(xyz), SampleJob::Coordinates());
        EXPECT_EQ(ReadBytes(otherRaw), SampleJob::Measurement());
        EXPECT_EQ(ReadBytes(otherXyz), SampleJob::Coordinates());
        EXPECT_TRUE(ReadBytes(out));
    }
}

// While a dialog of the window is open, a drop on the main window is ignored: its command
// would run inside the dialog's. Once the dialog is closed, drops work again.
TEST_F(DropFilesTest, DropsAreIgnoredWhileTheFormatDialogOrTheAboutBoxIsOpen)
{
    for (const int nButton : {IDC_OUTPUT_FORMAT, IDC_ABOUT}) {
        SCOPED_TRACE(nButton == IDC_ABOUT ? "About box" : "format dialog");
        Run([&](HWND hDlg) {
            HWND hBox = OpenFrom(hDlg, nButton);
            ASSERT_NE(hBox, nullptr);
            DropOn(hDlg, IDC_MEASURE_FILE, {raw});
            DropElsewhere(hDlg, {raw, xyz});
            DropOn(hDlg, IDC_COORD_FILE, {xyz});
            ExpectFields(hDlg, "", "", "");
            EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 0);
            ::PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            ASSERT_TRUE(WaitForReturnFrom(hBox, hDlg));

            DropElsewhere(hDlg, {raw, xyz});
            ExpectFields(hDlg, raw, xyz, "");
            Click(hDlg, IDC_CONTINUE_CONVERT);
        });
        EXPECT_NO_MESSAGES(platform);
        ExpectNoFileDialog();
    }
}

// The same with the real platform, for the boxes that the commands open: a message box and
// a file dialog.
TEST(DropFilesRealPlatformTest, DropsAreIgnoredWhileAMessageBoxOrAFileDialogIsOpen)
{
    telvar_test::ScratchDir dir;
    const std::string raw = dir.File("job.raw");
    const std::string xyz = dir.File("job.xyz");
    telvar_test::WriteBytes(raw, SampleJob::Measurement());
    telvar_test::WriteBytes(xyz, SampleJob::Coordinates());
    const struct
    {
        const char* pszBox;
        int nButton;  // opens the box in a fresh window
    } cases[] = {
        {"message box", IDC_BROWSE_COORD},  // "Select the first file path!"
        {"file dialog", IDC_BROWSE_MEASURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszBox);
        g_nColumnOrder = 0;
        CTelvarDlg dlg;
        const DWORD nThread = ::GetCurrentThreadId();
        RunWithUser([&] { dlg.DoModal(); },
                    [&] {
                        HWND hDlg = WaitForThreadDialog(nThread);
                        ASSERT_NE(hDlg, nullptr);
                        ClickLater(hDlg, c.nButton);
                        HWND hBox = WaitForOwnedDialog(hDlg);
                        ASSERT_NE(hBox, nullptr) << "no " << c.pszBox;
                        DropAt(hDlg, CentreOf(hDlg, IDC_MEASURE_FILE), {raw});
                        DropAt(hDlg, Elsewhere(hDlg), {raw, xyz});
                        EXPECT_EQ(ItemText(hDlg, IDC_MEASURE_FILE), "");
                        EXPECT_EQ(ItemText(hDlg, IDC_COORD_FILE), "");
                        EXPECT_TRUE(::IsWindow(hBox));
                        EXPECT_EQ(WaitForOwnedDialog(hBox, 300), nullptr) << "a box opened over the " << c.pszBox;
                        ::PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                        EXPECT_TRUE(WaitForReturnFrom(hBox, hDlg));
                        EXPECT_EQ(WaitForOwnedDialog(hDlg, 300), nullptr) << "a box opened after the " << c.pszBox;
                        ::PostMessageA(hDlg, WM_CLOSE, 0, 0);
                    });
        EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 0) << c.pszBox;
        EXPECT_EQ(dlg.m_converter.m_nRecordCount, 0) << c.pszBox;
    }
}
