// Slips of the hand in the window: another job's measurement or coordinate file named or
// dropped as the output, the loaded measurement file taken a second time. Each is refused
// with its message, and the field records stay as they were.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "MainWindowFixture.h"
#include "Messages.h"
#include "resource.h"

using namespace telvar_ui_test;
using telvar_test::ReadBytes;

namespace {

constexpr int kSampleRecords = 6;  // records of SampleJob::Measurement()

void DropOn(HWND hDlg, int nId, const std::string& path)
{
    RECT rc;
    ::GetWindowRect(::GetDlgItem(hDlg, nId), &rc);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    const size_t nBytes = sizeof(DROPFILES) + path.size() + 2;
    HGLOBAL hMem = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, nBytes);
    auto* pDrop = static_cast<DROPFILES*>(::GlobalLock(hMem));
    pDrop->pFiles = sizeof(DROPFILES);
    pDrop->pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    std::memcpy(reinterpret_cast<char*>(pDrop) + sizeof(DROPFILES), path.c_str(), path.size() + 1);
    ::GlobalUnlock(hMem);
    ::SendMessageA(hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(hMem), 0);
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

class SlipsTest : public MainWindowTest
{
};

}  // namespace

TEST_F(SlipsTest, AFieldRecordIsNeverTheOutputNorLoadedTwice)
{
    const std::string raw = Write("job.raw", SampleJob::Measurement());
    const std::string xyz = Write("job.xyz", SampleJob::Coordinates());
    // Another job's files beside them, where the save dialog opens, not loaded.
    const std::string otherXyz = Write("\xD2\xBB\xBA\xC5\xB9\xA4\xB3\xCC.xyz", SampleJob::Coordinates());  // 一号工程
    const std::string otherRaw = Write("other.raw", SampleJob::Measurement());
    // A coordinate file saved under the output's extension by other software.
    const std::string coordTxt = Write("points.txt", SampleJob::Coordinates());
    const std::string out = dir.File("out.txt");

    const struct
    {
        const char* what;
        std::vector<std::string> saveAnswers;
        std::vector<std::string> openAnswers;  // after the two loads
        std::function<void(HWND)> slip;
        std::string message;
        int nLoadedAfter;  // the slip loads nothing: the records stay
    } cases[] = {
        {"another job's coordinate file typed in the save dialog",
         {otherXyz},
         {},
         [](HWND hDlg) {
             Click(hDlg, IDC_BROWSE_OUTPUT);
             Click(hDlg, IDC_START_CONVERT);
         },
         kMsgSaveIsFieldRecord,
         kSampleRecords},
        {"another job's measurement file typed in the save dialog",
         {otherRaw},
         {},
         [](HWND hDlg) {
             Click(hDlg, IDC_BROWSE_OUTPUT);
             Click(hDlg, IDC_START_CONVERT);
         },
         kMsgSaveIsFieldRecord,
         kSampleRecords},
        {"a coordinate file named .txt dropped on the output field",
         {},
         {},
         [&](HWND hDlg) {
             DropOn(hDlg, IDC_OUTPUT_FILE, coordTxt);
             Click(hDlg, IDC_START_CONVERT);
         },
         kMsgSaveIsFieldRecord,
         kSampleRecords},
        {"a coordinate file named .txt dropped on the output button",
         {},
         {},
         [&](HWND hDlg) {
             DropOn(hDlg, IDC_BROWSE_OUTPUT, coordTxt);
             Click(hDlg, IDC_START_CONVERT);
         },
         kMsgSaveIsFieldRecord,
         kSampleRecords},
        {"the loaded measurement file dropped on the output field",
         {},
         {},
         [&](HWND hDlg) { DropOn(hDlg, IDC_OUTPUT_FILE, raw); },
         kMsgAlreadyLoaded,
         kSampleRecords},
        {"the loaded measurement file dropped on its own field",
         {},
         {},
         [&](HWND hDlg) { DropOn(hDlg, IDC_MEASURE_FILE, raw); },
         kMsgAlreadyLoaded,
         kSampleRecords},
        {"the loaded measurement file chosen again through 浏览",
         {},
         {raw},
         [](HWND hDlg) { Click(hDlg, IDC_BROWSE_MEASURE); },
         kMsgAlreadyLoaded,
         kSampleRecords},
        {"the loaded measurement file chosen again in other letters and slashes",
         {},
         {[&] {
             std::string other = Upper(raw);
             std::replace(other.begin(), other.end(), '\\', '/');
             return other;
         }()},
         [](HWND hDlg) { Click(hDlg, IDC_BROWSE_MEASURE); },
         kMsgAlreadyLoaded,
         kSampleRecords},
        // Harmless: the same coordinates set again.
        {"the loaded coordinate file dropped on the output field",
         {},
         {},
         [&](HWND hDlg) { DropOn(hDlg, IDC_OUTPUT_FILE, xyz); },
         "",
         kSampleRecords},
        // Another job's measurement file is a second file of this job, as before.
        {"another measurement file dropped on the output field",
         {},
         {},
         [&](HWND hDlg) { DropOn(hDlg, IDC_OUTPUT_FILE, otherRaw); },
         "",
         2 * kSampleRecords},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform.messages.clear();
        platform.openAnswers = {raw, xyz};
        platform.openAnswers.insert(platform.openAnswers.end(), c.openAnswers.begin(), c.openAnswers.end());
        platform.saveAnswers.assign(c.saveAnswers.begin(), c.saveAnswers.end());
        Run([&](HWND hDlg) {
            Click(hDlg, IDC_BROWSE_MEASURE);
            Click(hDlg, IDC_BROWSE_COORD);
            EXPECT_NO_MESSAGES(platform);
            c.slip(hDlg);
            if (c.message.empty()) {
                EXPECT_NO_MESSAGES(platform);
            } else {
                EXPECT_MESSAGES(platform, c.message);
            }
            EXPECT_EQ(dlg.m_converter.m_nRecordCount, c.nLoadedAfter);
            // The field names the file as it was loaded, whatever spelling was refused.
            EXPECT_EQ(ItemText(hDlg, IDC_MEASURE_FILE), c.nLoadedAfter == kSampleRecords ? raw : otherRaw);
            EXPECT_TRUE(platform.shellOpened.empty());
            Click(hDlg, IDC_CONTINUE_CONVERT);
        });
        EXPECT_TRUE(platform.openAnswers.empty());
        EXPECT_TRUE(platform.saveAnswers.empty());
        for (const std::string& path : {raw, otherRaw})
            EXPECT_EQ(ReadBytes(path), SampleJob::Measurement()) << path;
        for (const std::string& path : {xyz, otherXyz, coordTxt})
            EXPECT_EQ(ReadBytes(path), SampleJob::Coordinates()) << path;
    }

    // After "继续转换" the same files make the next job, and a real output is written.
    platform.messages.clear();
    platform.openAnswers = {raw, xyz};
    platform.saveAnswers = {out};
    Run([&](HWND hDlg) {
        for (const int nId : {IDC_BROWSE_MEASURE, IDC_BROWSE_COORD, IDC_BROWSE_OUTPUT, IDC_START_CONVERT})
            Click(hDlg, nId);
    });
    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(platform.shellOpened, std::vector<std::string>{out});
    EXPECT_TRUE(ReadBytes(out));
}
