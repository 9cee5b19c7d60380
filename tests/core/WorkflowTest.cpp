/*
 * Drives the converter through its steps, choosing a measurement file, a coordinate file and a
 * save file and then converting, and checks the bytes written and the converter's state
 * afterwards. A fake platform stands in for the user and the system: it answers the file dialogs
 * from queues and records messages, refreshes and the files given to the shell. The steps depend
 * on each other in that order, and records stay in the converter between them until
 * OnContinueConvert clears them. The column order is a global shared by converters that were not
 * given one of their own, so several tests set it before converting.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "ColumnOrders.h"
#include "Converter.h"
#include "write/OutputText.h"
#include "write/PointFormats.h"

#include "SameFile.h"
#include "TestSupport.h"

namespace {
using telvar_test::ConverterFixture;
using telvar_test::CrLf;
using telvar_test::CurrentFolder;
using telvar_test::FakePlatform;
using telvar_test::PathsToSameFile;
using telvar_test::PathToFile;
using telvar_test::ReadBytes;

using Workflow = ConverterFixture;

TEST_F(Workflow, StartsEmptyAndClosed)
{
    EXPECT_EQ(conv.m_bMeasureLoaded, 0);
    EXPECT_EQ(conv.m_bCoordLoaded, 0);
    EXPECT_EQ(conv.m_bOutputChosen, 0);
    EXPECT_EQ(conv.m_nRecordCount, 0);
    EXPECT_EQ(conv.m_strMeasureFile, "");
    EXPECT_EQ(conv.m_strCoordFile, "");
    EXPECT_EQ(conv.m_strOutputFile, "");
    // The count is 0 here, so the loop walks the whole array: slots past the count must be blank
    // as well.
    for (const CRecord& r : conv.m_records) {
        ASSERT_EQ(r.m_strName, "");
        ASSERT_EQ(r.m_strCode, "");
        ASSERT_FALSE(r.HasCoordinates());
    }
}

// Each step refuses to run before the one it needs, without opening a dialog.
TEST_F(Workflow, GatesRefuseOutOfOrderSteps)
{
    // The commands run on a converter with nothing loaded. OnStartConvert then names the save
    // file, not the inputs, so the save file is the first thing it looks for.
    const struct
    {
        void (CConverter::*command)();
        const char* message;
    } cases[] = {
        {&CConverter::OnBrowseCoord, "Select the first file path!"},
        {&CConverter::OnBrowseOutput, "Select the second file path!"},
        {&CConverter::OnStartConvert, "Select the save file path!"},
    };
    for (const auto& c : cases) {
        platform.messages.clear();
        (conv.*c.command)();
        EXPECT_MESSAGES(platform, c.message);
    }
    // An empty filter list shows that no dialog was opened, and the empty folder that no file was
    // created.
    EXPECT_TRUE(platform.openFilters.empty());
    EXPECT_TRUE(platform.saveFilters.empty());
    EXPECT_TRUE(platform.shellOpened.empty());
    EXPECT_EQ(platform.refreshes, 0);
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(Workflow, FullConversionRefreshesPathsAndOpensTheFile)
{
    std::vector<std::vector<std::string>> shownPaths;
    // Copies the three paths at the moment of each refresh, so the test sees that a path is
    // already stored when the window is told to redraw.
    platform.onRefresh = [&] {
        shownPaths.push_back({conv.m_strMeasureFile, conv.m_strCoordFile, conv.m_strOutputFile});
    };
    const std::string raw = Write("job.raw", CrLf({"KRT-500 v3.0", "STN A,1.5,C", "SS B,1.6,K"}));
    const std::string xyz = Write("job.xyz", CrLf({"KRT-520 v3.0", "A,1,2,3", "B,4,5,6"}));
    const std::string out = dir.File("out.txt");
    BrowseMeasure(raw);
    BrowseCoord(xyz);
    BrowseOutput(out);
    EXPECT_TRUE(platform.shellOpened.empty());
    conv.OnStartConvert();

    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(platform.openFilters, (std::vector<std::string>{"*.raw|*.raw|*.*|*.*", "*.xyz|*.xyz|*.*|*.*"}));
    EXPECT_EQ(platform.saveFilters, std::vector<std::string>{"*.txt|*.txt|*.dxf|*.dxf"});
    EXPECT_EQ(platform.saveExtensions, std::vector<std::string>{"txt"});
    // Three entries, though OnStartConvert has run by now: the conversion itself asks for no
    // refresh.
    EXPECT_EQ(shownPaths, (std::vector<std::vector<std::string>>{{raw, "", ""}, {raw, xyz, ""}, {raw, xyz, out}}));
    EXPECT_EQ(platform.shellOpened, std::vector<std::string>{out});
    EXPECT_FILE_BYTES(out, CrLf({"A,C,1.000,2.000,3.000", "B,K,4.000,5.000,6.000"}));

    // Converting again rewrites the file from the records in the order now chosen.
    g_nColumnOrder = 3;
    conv.OnStartConvert();
    EXPECT_FILE_BYTES(out, CrLf({"A,2.000,1.000,3.000,C", "B,5.000,4.000,6.000,K"}));
    EXPECT_EQ(platform.shellOpened.size(), 2u);
}

// The save dialog offers the text file and a drawing; the file is written in the type of
// the name's extension, and the shell opens it either way.
TEST_F(Workflow, SaveNameChoosesTheFileType)
{
    // B has neither a code nor coordinates. Its text line keeps all the columns, an empty code and
    // three empty coordinates, hence "B,,,,".
    LoadJob({"SS A,1,K", "SS B,1,"}, {"A,1,2,3"});
    const std::string text = CrLf({"A,K,1.000,2.000,3.000", "B,,,,"});
    FileFormat dxf;
    dxf.type = OutputFileType::kDxf;
    const std::unique_ptr<IOutputFormat> drawing = MakeOutputFormat(dxf, 0);
    // The expected drawing comes from the same writer and the loaded records, so the cases below
    // test which type is chosen, not what a drawing contains.
    const std::string drawn = BuildOutput(conv.m_records.data(), conv.m_nRecordCount, *drawing, nullptr).text;
    // Makes sure the expected bytes really are a drawing; otherwise the comparisons could pass on
    // two equally wrong texts.
    ASSERT_EQ(drawn.rfind("  0\r\nSECTION\r\n  2\r\nHEADER\r\n", 0), 0u);
    const struct
    {
        const char* name;
        const std::string& bytes;
    } cases[] = {
        {"out.dxf", drawn}, {"OUT.DXF", drawn}, {"out.txt", text}, {"out.kml", text}, {"out", text}, {"dxf", text},
    };
    // The extension counts in either letter case. An unknown one, none at all, and a file merely
    // called "dxf" give text.
    for (const auto& c : cases) {
        const std::string out = dir.File(c.name);
        BrowseOutput(out);
        conv.OnStartConvert();
        EXPECT_NO_MESSAGES(platform);
        EXPECT_EQ(ReadBytes(out).value_or("<none>"), c.bytes) << c.name;
        EXPECT_EQ(platform.shellOpened.back(), out);
        // Removed so that the next case cannot pass on bytes left by this one, for instance where
        // out.dxf and OUT.DXF are the same file.
        std::filesystem::remove(out);
    }
    EXPECT_EQ(platform.saveFilters.back(), "*.txt|*.txt|*.dxf|*.dxf");
}

TEST_F(Workflow, CancelledDialogsChangeNothing)
{
    // An empty answer stands for a dialog the user cancelled.
    platform.openAnswers.push_back(std::nullopt);
    conv.OnBrowseMeasure();
    EXPECT_EQ(conv.m_bMeasureLoaded, 0);
    EXPECT_EQ(conv.m_strMeasureFile, "");

    LoadJob({"SS A,1,K"}, {"A,1,2,3"});
    BrowseOutput(dir.File("first.txt"));
    platform.openAnswers.push_back(std::nullopt);
    conv.OnBrowseCoord();
    platform.saveAnswers.push_back(std::nullopt);
    conv.OnBrowseOutput();
    EXPECT_EQ(conv.m_strCoordFile, dir.File("job.xyz"));
    EXPECT_EQ(conv.m_strOutputFile, dir.File("first.txt"));
    EXPECT_EQ(conv.m_bOutputChosen, 1);
    // Two refreshes from loading the job and one from choosing the save file; the three cancelled
    // dialogs add none.
    EXPECT_EQ(platform.refreshes, 3);
    EXPECT_NO_MESSAGES(platform);
}

TEST_F(Workflow, FailedWriteIsReportedAndNothingIsOpened)
{
    LoadJob({"SS A,1,K"}, {"A,1,2,3"});
    const std::string out = dir.File("missing-folder/out.txt");
    BrowseOutput(out);
    conv.OnStartConvert();
    EXPECT_MESSAGES(platform, "Cannot write the save file!");
    EXPECT_TRUE(platform.shellOpened.empty());
    EXPECT_EQ(conv.m_bOutputChosen, 1);  // the user may pick another file or retry
}

// The save file is never a loaded input file, by whatever path it is named: the surveyor's
// field records stay as they are, and nothing is written or opened.
TEST_F(Workflow, SaveFileThatIsAnInputIsRefused)
{
    // Two records of the same point A, the second without a code. The second one serves below to
    // tell whether a conversion has begun.
    const std::string rawBytes = CrLf({"KRT-500 v3.0", "SS A,1,K", "BS A,1"});
    const std::string xyzBytes = CrLf({"KRT-500 v3.0", "A,1,2,3"});
    const std::string raw = Write("measurement.raw", rawBytes);
    const std::string xyz = Write("coordinates.xyz", xyzBytes);
    std::vector<PathToFile> cases = PathsToSameFile(dir, "measurement.raw");
    for (const PathToFile& c : PathsToSameFile(dir, "coordinates.xyz"))
        cases.push_back(c);
    // Listed once the inputs and their other paths exist, so a later difference is a file left
    // behind by a refused conversion.
    const std::vector<std::string> names = dir.Names();
    for (const PathToFile& c : cases) {
        // Starts each case from empty. Without it the measurements would pile up, as loading a
        // second file adds to the records.
        conv.OnContinueConvert();
        platform.messages.clear();
        BrowseMeasure(raw);
        BrowseCoord(xyz);
        BrowseOutput(c.path);
        {
            // The relative path is chosen before the folder changes and is resolved only when
            // converting, so the folder is changed just for this block; for other paths the
            // optional stays empty.
            std::optional<CurrentFolder> current;
            if (c.bRelative)
                current.emplace(dir.Path());
            conv.OnStartConvert();
        }
        EXPECT_MESSAGES(platform, "The save file is one of the input files!") << c.what << ": " << c.path;
        EXPECT_TRUE(platform.shellOpened.empty()) << c.what;
        EXPECT_FILE_BYTES(raw, rawBytes);
        EXPECT_FILE_BYTES(xyz, xyzBytes);
        EXPECT_EQ(dir.Names(), names) << c.what << ": a file was left";
        // The second A receives its coordinates during the conversion, not on loading. Coordinates
        // here would mean that the refusal came after the records had been touched.
        EXPECT_FALSE(conv.m_records[1].HasCoordinates()) << c.what << ": the records changed";
    }

    // A measurement file loaded before the one now shown is an input all the same.
    conv.OnContinueConvert();
    platform.messages.clear();
    BrowseMeasure(raw);
    BrowseMeasure(Write("more.raw", CrLf({"KRT-500 v3.0", "SS B,1,K"})));
    BrowseCoord(xyz);
    BrowseOutput(raw);
    conv.OnStartConvert();
    EXPECT_MESSAGES(platform, "The save file is one of the input files!");
    EXPECT_FILE_BYTES(raw, rawBytes);

    // A file of the same name in another folder is not an input: it is replaced.
    platform.messages.clear();
    const std::string other = Write("sub/measurement.raw", "the previous conversion\r\n");
    BrowseOutput(other);
    conv.OnStartConvert();
    EXPECT_NO_MESSAGES(platform);
    // The two records of A come first, then B from the file loaded second, which the coordinate
    // file does not name. The old contents are gone.
    EXPECT_FILE_BYTES(other, CrLf({"A,K,1.000,2.000,3.000", "A,,1.000,2.000,3.000", "B,K,,,"}));
    // One entry for the whole test: none of the refused conversions opened a file.
    EXPECT_EQ(platform.shellOpened, std::vector<std::string>{other});
}

TEST_F(Workflow, ContinueResetsEverythingButTheColumnOrder)
{
    LoadJob({"SS A,1,K", "SS B,1,K", "SS C,1,K"}, {"A,1,2,3", "B,4,5,6", "C,7,8,9"});
    BrowseOutput(dir.File("first.txt"));
    g_nColumnOrder = 2;
    conv.OnStartConvert();
    // Taken after the browsing steps, which refresh too, so that the reset's single refresh can be
    // told apart.
    const int refreshesBefore = platform.refreshes;

    conv.OnContinueConvert();
    EXPECT_EQ(platform.refreshes, refreshesBefore + 1);
    EXPECT_EQ(conv.m_strMeasureFile, "");
    EXPECT_EQ(conv.m_strCoordFile, "");
    EXPECT_EQ(conv.m_strOutputFile, "");
    EXPECT_EQ(conv.m_nRecordCount, 0);
    EXPECT_EQ(g_nColumnOrder, 2);
    // The reset also withdrew the choice of save file, so converting is refused as at the start.
    conv.OnStartConvert();
    EXPECT_MESSAGES(platform, "Select the save file path!");

    // A shorter job whose coordinate file lacks a point: nothing of the first job returns.
    platform.messages.clear();
    BrowseMeasure(Write("short.raw", CrLf({"KRT-500 v3.0", "SS A,1,K", "SS B,1,K"})));
    BrowseCoord(Write("short.xyz", CrLf({"KRT-500 v3.0", "A,10,20,30"})));
    const std::string out = dir.File("second.txt");
    BrowseOutput(out);
    conv.OnStartConvert();
    EXPECT_NO_MESSAGES(platform);
    // Order 2 is still in force and swaps the first two coordinates: 10,20,30 is written as
    // 20,10,30. B had 4,5,6 in the first job and must now come out empty.
    EXPECT_FILE_BYTES(out, CrLf({"A,K,20.000,10.000,30.000", "B,K,,,"}));
    // The new job fills slots 0 and 1. Slot 2 held C of the first job and must have been blanked,
    // not just left beyond the count.
    EXPECT_FALSE(conv.m_records[2].HasCoordinates());
    EXPECT_EQ(conv.m_records[2].m_strName, "");
}

// Conversions run at once each write in their own column order, whatever the window's is;
// a converter given none follows the window's, also after the reset.
TEST_F(Workflow, ConverterWithAnOrderOfItsOwnKeepsIt)
{
    // Each conversion its own files: on Windows an input is open to one reader at a time.
    std::vector<std::string> raw, xyz;
    for (int order = 0; order < kColumnOrderCount; ++order) {
        raw.push_back(Write("a" + std::to_string(order) + ".raw", telvar_test::OnePointRaw()));
        xyz.push_back(Write("a" + std::to_string(order) + ".xyz", telvar_test::OnePointXyz()));
    }
    const std::string lines[] = {"P,K,1.000,2.000,3.000\r\n", "P,1.000,2.000,3.000,K\r\n", "P,K,2.000,1.000,3.000\r\n",
                                 "P,2.000,1.000,3.000,K\r\n"};
    static_assert(sizeof lines / sizeof lines[0] == kColumnOrderCount, "a line for each column order");
    g_nColumnOrder = 2;
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the test reads them after joining, so no lock is
    // needed.
    bool bWritten[kColumnOrderCount] = {};
    for (int order = 0; order < kColumnOrderCount; ++order) {
        // The order is captured by value because the loop variable moves on while the thread runs.
        // Everything else is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, order] {
            FakePlatform own;
            CConverter converter(own);
            converter.SetColumnOrder(order);
            for (int round = 0; round < 50; ++round) {
                // Answers for the two dialogs in the order they open: measurements first, then
                // coordinates.
                own.openAnswers = {raw[static_cast<size_t>(order)], xyz[static_cast<size_t>(order)]};
                // Resets the records, which would otherwise gain another P every round, and shows
                // that the converter's own order survives the reset.
                converter.OnContinueConvert();
                converter.OnBrowseMeasure();
                converter.OnBrowseCoord();
                bWritten[order] = converter.WriteOutputFile(dir.File("o" + std::to_string(order) + ".txt")).Ok() &&
                                  converter.ColumnOrder() == order && own.messages.empty();
                // Stops at the first failure, so that a later good round cannot overwrite the
                // result.
                if (!bWritten[order])
                    break;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int order = 0; order < kColumnOrderCount; ++order) {
        EXPECT_TRUE(bWritten[order]) << "order " << order;
        EXPECT_FILE_BYTES(dir.File("o" + std::to_string(order) + ".txt"), lines[order]);
    }
    EXPECT_EQ(g_nColumnOrder, 2);

    BrowseMeasure(raw[0]);
    BrowseCoord(xyz[0]);
    // This converter was given no order, so it follows the global one: 2 here, and 1 after the
    // reset below.
    EXPECT_EQ(Convert(), lines[2]);
    conv.OnContinueConvert();
    g_nColumnOrder = 1;
    BrowseMeasure(raw[0]);
    BrowseCoord(xyz[0]);
    EXPECT_EQ(Convert(), lines[1]);
}

TEST_F(Workflow, StepsRepeatAfterAConversion)
{
    LoadJob({"SS A,1,K", "SS B,1,K"}, {"A,1,2,3", "B,4,5,6"});
    const std::string out = dir.File("out.txt");
    BrowseOutput(out);
    conv.OnStartConvert();
    // Another coordinate file, then convert again without reloading the measurements.
    BrowseCoord(Write("new.xyz", CrLf({"KRT-500 v3.0", "A,7,7,7"})));
    conv.OnStartConvert();
    EXPECT_NO_MESSAGES(platform);
    // The second coordinate file names only A, which takes its 7,7,7. B keeps 4,5,6 from the first
    // file: loading coordinates replaces those of the points named and leaves the rest.
    EXPECT_FILE_BYTES(out, CrLf({"A,K,7.000,7.000,7.000", "B,K,4.000,5.000,6.000"}));
}
}  // namespace

namespace {
// A user whose regional settings use a decimal comma gets the same files.
TEST_F(Workflow, NumbersIgnoreTheUsersLocale)
{
    // Copied into a string because later setlocale calls may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Systems spell the same locale differently; the first name accepted is used and the rest are
    // not tried.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"};
    bool bSet = false;
    for (const char* name : names)
        bSet = bSet || std::setlocale(LC_ALL, name) != nullptr;
    // If every name was refused the locale is unchanged, so there is nothing to restore before
    // skipping.
    if (!bSet)
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale really is in force

    // Both reading and writing happen under the comma locale. Locale-bound parsing would stop at
    // the point and take 1234.5 as 1234, and locale-bound printing would give 1234,500, which
    // splits one column into two.
    LoadJob({"SS P,1,K"}, {"P,1234.5,2.25,-0.125"});
    const std::string text = Convert();
    // The locale belongs to the whole process, so it is put back before the result is checked and
    // other tests run.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(text, CrLf({"P,K,1234.500,2.250,-0.125"}));
}
}  // namespace
