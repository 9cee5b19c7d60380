// --batch: every job of a folder, as single jobs run, several at once; what a refused job,
// a hostile folder, closed descriptors and Ctrl+C do to a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "CliRun.h"
#include "SystemSignals.h"

namespace {
using namespace telvar_test;

// A folder of jobs in the scratch folder, with the single-job runs to compare a batch with.
class Batch : public Cli
{
protected:
    // Writes NAME.raw and NAME.xyz (CR LF after each line) into the folder `folder`.
    void AddJob(const std::string& folder, const std::string& name, std::initializer_list<std::string> raw,
                std::initializer_list<std::string> xyz)
    {
        std::filesystem::create_directories(dir.File(folder));
        Write(folder + "/" + name + ".raw", CrLf(raw));
        Write(folder + "/" + name + ".xyz", CrLf(xyz));
    }
    // Jobs of many sizes, so that several run at once and finish in another order.
    void AddJobs(const std::string& folder, int count)
    {
        std::filesystem::create_directories(dir.File(folder));
        for (int j = 0; j < count; ++j) {
            std::string raw = "KRT-520 v3.0\r\nSTN K" + std::to_string(j) + ",1.5,CTRL\r\n";
            std::string xyz = "KRT-520 v3.0\r\n";
            const int points = 1 + (j * 37) % 300;
            for (int p = 0; p < points; ++p) {
                raw += "SS " + std::to_string(100 + p) + ",1.6," + (p % 3 ? "" : "TREE") + "\r\n";
                if (p % 7 != 3)
                    xyz += std::to_string(100 + p) + "," + std::to_string(3500000 + p * j) + ".125,50" +
                           std::to_string(p) + ".5,4" + std::to_string(j) + "\r\n";
            }
            xyz += "K" + std::to_string(j) + ",1,2,3\r\n";
            Write(folder + "/job" + std::to_string(j) + ".raw", raw);
            Write(folder + "/job" + std::to_string(j) + ".xyz", xyz);
        }
    }
    // The standard output of the jobs `names` of `folder`, converted one by one as single
    // jobs into FOLDER/NAME.txt, with each file's bytes; the files are then removed.
    std::string SingleJobs(const std::vector<std::string>& names, const std::string& folder,
                           const std::vector<std::string>& options, std::map<std::string, std::string>& bytes)
    {
        std::string out;
        for (const std::string& name : names) {
            const std::string path = folder + kSeparator + name;
            std::vector<std::string> args = options;
            args.insert(args.end(), {path + ".raw", path + ".xyz", path + ".txt"});
            const RunResult run = RunConvert(dir, args);
            EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
            out += run.out;
            bytes[name] = ReadBytes(path + ".txt").value_or("<none>");
            std::filesystem::remove(path + ".txt");
        }
        return out;
    }
};

// Each job's file holds the bytes of the single job, and each line on standard output is the
// single job's, in the order of the names, whatever the number of threads; then the total.
TEST_F(Batch, WritesWhatSingleJobsWriteInTheOrderOfTheNames)
{
    AddJobs("jobs", 10);
    const std::string gbkPoint = "\xBF\xD8\xD6\xC6\xB5\xE3";  // 控制点
    AddJob("jobs", "c10", {"KRT-500 v3.0", "SS " + gbkPoint + ",1.6,\xB7\xBF", "SS Q,1,"},
           {"KRT-500 v3.0", gbkPoint + ",1,2,3", "X,1,2,3"});
    AddJob("jobs", "c9", {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
    std::vector<std::string> names = {"c10", "c9"};
    for (int j = 0; j < 10; ++j)
        names.push_back("job" + std::to_string(j));
    std::sort(names.begin(), names.end());
    const std::vector<std::string> inputs = NamesIn(dir.File("jobs"));

    const std::string folder = dir.File("jobs");
    const std::string sep = kSeparator;
    const std::vector<std::string> optionSets[] = {{}, {"--order", "3", "--report"}, {"--utf8", "--order", "1"}};
    for (const std::vector<std::string>& options : optionSets) {
        std::map<std::string, std::string> expected;
        const std::string lines = Text(SingleJobs(names, folder, options, expected));
        // The folder named relative to the current one, as users mostly do, then in full.
        const struct
        {
            std::string folder;
            const char* threads;  // empty: the default
        } runs[] = {{"jobs", "3"}, {folder, "1"}, {folder, ""}};
        for (const auto& r : runs) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"--batch", r.folder});
            if (*r.threads)
                args.insert(args.end(), {"--jobs", r.threads});
            const std::string what = ::testing::PrintToString(args);
            RunOptions where;
            where.folder = dir.Path();
            const RunResult run = RunConvert(dir, args, where);
            EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
            std::string expectedLines = lines;
            for (size_t at = 0; r.folder != folder && (at = expectedLines.find(folder + sep, at)) != std::string::npos;)
                expectedLines.replace(at, folder.size(), r.folder);
            EXPECT_EQ(Text(run.out), expectedLines + "12 jobs: 12 written, 0 refused\n") << what;
            EXPECT_EQ(run.err, "") << what;  // no progress display either: standard error is a file
            for (const std::string& name : names) {
                EXPECT_EQ(ReadBytes(dir.File("jobs/" + name + ".txt")).value_or("<none>"), expected[name])
                    << what << ": " << name;
                std::filesystem::remove(dir.File("jobs/" + name + ".txt"));
            }
            EXPECT_EQ(NamesIn(folder), inputs) << what;
        }
    }
}

// A refused job names its file, leaves its output as it was, and the others are written; a
// measurement file without its coordinate file counts as refused.
TEST_F(Batch, RefusedJobsLeaveTheirOutputAndTheOthersGoOn)
{
    const std::string previous = "the previous conversion\r\n";
    AddJob("jobs", "a", {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
    AddJob("jobs", "b", {"KRT-500 v3.0 ", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
    Write("jobs/b.txt", previous);
    AddJob("jobs", "c", {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3", "Q,1,2"});
    Write("jobs/c.txt", previous);
    AddJob("jobs", "d", {"KRT-500 v3.0", "SS Q,1.6,K"}, {"KRT-500 v3.0", "Q,4,5,6"});
    Write("jobs/d.txt", previous);
    Write("jobs/e.raw", OnePointRaw());
    AddJob("jobs", "f", {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
    const std::string readOnly = Write("jobs/f.txt", previous);
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
#else
    chmod(readOnly.c_str(), 0444);
#endif
    // Neither a job nor reported: a coordinate file alone, a folder, other files.
    Write("jobs/g.xyz", OnePointXyz());
    std::filesystem::create_directory(dir.File("jobs/h.raw"));
    Write("jobs/h.xyz", OnePointXyz());
    Write("jobs/notes.txt", "");
    const std::string folder = dir.File("jobs");
    const std::string sep = kSeparator;

    for (const char* threads : {"1", "4"}) {
        const RunResult run = RunConvert(dir, {"--batch", folder, "--jobs", threads});
        EXPECT_EQ(run.exitCode, 1) << threads;
        EXPECT_EQ(Text(run.out), "1 points written to " + folder + sep + "a.txt, 0 without coordinates\n" +
                                     "1 points written to " + folder + sep + "d.txt, 0 without coordinates\n" +
                                     "6 jobs: 2 written, 4 refused\n")
            << threads;
        const std::string err = Text(run.err);
        const std::string refusals = "telvar-convert: " + folder + sep + "b.raw: File form error!\n" +
                                     "telvar-convert: " + folder + sep + "c.xyz: File form error at line 3!\n" +
                                     "telvar-convert: " + folder + sep + "e.raw: No coordinate file e.xyz beside it!\n";
        EXPECT_EQ(err.substr(0, refusals.size()), refusals) << threads;
        ExpectMessageWithReason(err.substr(std::min(err.size(), refusals.size())),
                                "telvar-convert: " + folder + sep + "f.txt: Cannot write the save file!",
                                "Permission denied");
        EXPECT_FILE_BYTES(dir.File("jobs/a.txt"), "P,K,1.000,2.000,3.000\r\n");
        EXPECT_FILE_BYTES(dir.File("jobs/d.txt"), "Q,K,4.000,5.000,6.000\r\n");
        for (const char* name : {"b.txt", "c.txt", "f.txt"})
            EXPECT_FILE_BYTES(dir.File(std::string("jobs/") + name), previous);
        EXPECT_FALSE(std::filesystem::exists(dir.File("jobs/e.txt")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("jobs/g.txt")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("jobs/h.txt")));
        Write("jobs/d.txt", previous);
    }
#ifdef _WIN32
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    // Nothing else in the folder: no temporary file is left.
    EXPECT_EQ(NamesIn(dir.File("jobs")),
              (std::vector<std::string>{"a.raw", "a.txt", "a.xyz", "b.raw", "b.txt", "b.xyz",    "c.raw",
                                        "c.txt", "c.xyz", "d.raw", "d.txt", "d.xyz", "e.raw",    "f.raw",
                                        "f.txt", "f.xyz", "g.xyz", "h.raw", "h.xyz", "notes.txt"}));
}

// A folder as users and mishaps leave it: names in any letter case, links from outputs to
// inputs and to other outputs, names of two files, FIFOs. No input changes, the run ends,
// every ordinary job is written and every refusal names its files; the same when the outputs
// are written in place (user nobody's files in root's folder).
TEST_F(Batch, HostileFolderHarmsNoInputAndNamesEveryRefusal)
{
    const std::string sep = kSeparator;
    const std::string jobs = dir.File("jobs");
    const auto path = [&](const std::string& name) { return jobs + sep + name; };
    const auto job = [&](const std::string& raw, const std::string& xyz, const std::string& point) {
        Write("jobs/" + raw, CrLf({"KRT-500 v3.0", "SS " + point + ",1.6,K"}));
        Write("jobs/" + xyz, CrLf({"KRT-500 v3.0", point + ",1,2,3"}));
    };
    const auto written = [&](const std::string& name) {
        return "1 points written to jobs" + sep + name + ", 0 without coordinates\n";
    };
    const auto refused = [&](const std::string& name, const std::string& text) {
        return "telvar-convert: jobs" + sep + name + ": " + text + "\n";
    };
    const auto fifo = [&](const std::string& name) {
#ifndef _WIN32
        ASSERT_EQ(mkfifo(path(name).c_str(), 0644), 0);
#else
        (void)name;
#endif
    };
    const std::string previous = "the previous conversion\r\n";
    struct Row
    {
        const char* what;
        bool bPosixOnly;  // symbolic links, FIFOs, names that differ only in case
        std::function<void()> make;
        std::string out;  // its line on standard output, or
        std::string err;  // on standard error
    };
    const Row rows[] = {
        {"a job named as another but for letter case", true, [&] { job("G.raw", "G.xyz", "G"); }, written("G.txt"), ""},
        {"upper-case names", false, [&] { job("JOB.RAW", "JOB.XYZ", "J"); }, written("JOB.txt"), ""},
        {"mixed-case names", false, [&] { job("Mixed.Raw", "Mixed.Xyz", "M"); }, written("Mixed.txt"), ""},
        {"output a link to another job's input", true,
         [&] {
             job("a.raw", "a.xyz", "A");
             std::filesystem::create_symlink("b.raw", path("a.txt"));
         },
         "", refused("a.txt", "The save file is the input file jobs" + sep + "b.raw!")},
        {"an ordinary job", false, [&] { job("b.raw", "b.xyz", "B"); }, written("b.txt"), ""},
        {"output a hard link to another job's input", false,
         [&] {
             job("c.raw", "c.xyz", "C");
             std::filesystem::create_hard_link(path("b.xyz"), path("c.txt"));
         },
         "", refused("c.txt", "The save file is the input file jobs" + sep + "b.xyz!")},
        {"two coordinate files", true,
         [&] {
             job("d.raw", "d.xyz", "D");
             Write("jobs/d.XYZ", CrLf({"KRT-500 v3.0", "D,4,5,6"}));
         },
         "", refused("d.raw", "Coordinate files of its name: d.XYZ and d.xyz!")},
        {"an output in upper case", false,
         [&] {
             job("e.raw", "e.xyz", "E");
             Write("jobs/e.TXT", previous);
         },
         written("e.TXT"), ""},
        {"two outputs", true,
         [&] {
             job("f.raw", "f.xyz", "F");
             Write("jobs/f.txt", previous);
             Write("jobs/f.TXT", previous);
         },
         "", refused("f.raw", "Save files of its name: f.TXT and f.txt!")},
        {"a job named as another but for letter case", true, [&] { job("g.raw", "g.xyz", "g"); }, written("g.txt"), ""},
        {"output a link to another job's output", true,
         [&] {
             job("h.raw", "h.xyz", "H");
             std::filesystem::create_symlink("i.txt", path("h.txt"));
         },
         written("h.txt"), ""},
        {"output written by another job", true,
         [&] {
             job("i.raw", "i.xyz", "I");
             Write("jobs/i.txt", previous);
         },
         "", refused("i.txt", "The save file is jobs" + sep + "h.txt, written by another job of this run!")},
        {"a FIFO as measurement file", true,
         [&] {
             job("x.raw", "x.xyz", "X");
             std::filesystem::remove(path("x.raw"));
             fifo("x.raw");
         },
         "", refused("x.raw", "Not a regular file!")},
        {"a FIFO as coordinate file", true,
         [&] {
             job("y.raw", "y.xyz", "Y");
             std::filesystem::remove(path("y.xyz"));
             fifo("y.xyz");
         },
         "", refused("y.xyz", "Not a regular file!")},
        {"a FIFO as output", true,
         [&] {
             job("z.raw", "z.xyz", "Z");
             fifo("z.txt");
         },
         "", refused("z.txt", "Not a regular file!")},
    };
#ifdef _WIN32
    const bool bPosix = false;
#else
    const bool bPosix = true;
#endif
    std::optional<RunOptions> nobody;
#ifndef _WIN32
    nobody = AsNobody(dir);
#endif
    for (const bool bInPlace : {false, true}) {
        if (bInPlace && !nobody) {
            std::printf("[ SKIPPED  ] written in place: needs root and a folder that user nobody reaches\n");
            continue;
        }
        std::filesystem::remove_all(jobs);
        std::filesystem::create_directory(jobs);
        std::string out;
        std::string err;
        size_t nJobs = 0;
        size_t nWritten = 0;
        for (const Row& row : rows) {
            if (row.bPosixOnly && !bPosix)
                continue;
            row.make();
            out += row.out;
            err += row.err;
            ++nJobs;
            nWritten += row.out.empty() ? 0 : 1;
        }
        // Every regular file's bytes before the run, and the outputs' expected ones.
        std::map<std::string, std::string> before;
        for (const auto& entry : std::filesystem::directory_iterator(jobs))
            if (entry.is_regular_file() && !entry.is_symlink())
                before[entry.path().filename().string()] = ReadBytes(entry.path().string()).value();
        RunOptions options = bInPlace ? *nobody : RunOptions{};
        options.folder = dir.Path();
#ifndef _WIN32
        if (bInPlace) {
            // Nobody's outputs in root's folder are written in place; so would be the input
            // that an output is a hard link to, were it not refused.
            chmod(jobs.c_str(), 0755);
            for (const char* name : {"JOB.txt", "Mixed.txt", "b.txt", "e.TXT", "i.txt", "g.txt", "G.txt"}) {
                if (!std::filesystem::exists(path(name)))
                    Write(std::string("jobs/") + name, previous);
                ASSERT_EQ(chown(path(name).c_str(), kNobody, kNobody), 0);
            }
            ASSERT_EQ(chown(path("b.xyz").c_str(), kNobody, kNobody), 0);
            before["b.txt"] = before["JOB.txt"] = before["Mixed.txt"] = before["g.txt"] = before["G.txt"] = previous;
        }
        // A run that blocks is ended, and fails the test, instead of hanging it.
        options.whileRunning = [](intptr_t pid) {
            siginfo_t info = {};
            for (int i = 0; i < 3000; ++i) {
                info.si_pid = 0;
                if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ADD_FAILURE() << "the run did not end";
            kill(static_cast<pid_t>(pid), SIGKILL);
        };
#endif
        const RunResult run = RunConvert(dir, {"--batch", "jobs", "--jobs", "3"}, options);
        const std::string what = bInPlace ? "in place" : "replaced";
        EXPECT_EQ(run.exitCode, 1) << what << ": " << run.err;
        EXPECT_EQ(Text(run.out), out + std::to_string(nJobs) + " jobs: " + std::to_string(nWritten) + " written, " +
                                     std::to_string(nJobs - nWritten) + " refused\n")
            << what;
        EXPECT_EQ(Text(run.err), err) << what;
        for (const auto& [name, bytes] : before) {
            std::string expected = bytes;
            if (name == "JOB.txt" || name == "Mixed.txt" || name == "b.txt" || name == "e.TXT" || name == "i.txt" ||
                name == "g.txt" || name == "G.txt") {
                const char point = name == "i.txt" ? 'H'
                                   : name == "g.txt" || name == "G.txt"
                                       ? name[0]
                                       : static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
                expected = std::string(1, point) + ",K,1.000,2.000,3.000\r\n";
            }
            EXPECT_EQ(ReadBytes(path(name)).value_or("<none>"), expected) << what << ": " << name;
        }
        EXPECT_FILE_BYTES(path("JOB.txt"), "J,K,1.000,2.000,3.000\r\n");
        EXPECT_FILE_BYTES(path("Mixed.txt"), "M,K,1.000,2.000,3.000\r\n");
#ifndef _WIN32
        for (const char* name : {"x.raw", "y.xyz", "z.txt"})
            EXPECT_EQ(KindOf(path(name)), "fifo") << what << ": " << name;
        EXPECT_TRUE(TemporariesIn(jobs).empty()) << what;
#endif
    }
}

// Started with standard output, error or both closed (`>&-`, as from cron): no file takes
// their numbers, so nothing printed lands in a job's file, and every file holds the bytes
// of the run with them open.
TEST_F(Batch, ClosedStandardDescriptorsReachNoFile)
{
    AddJobs("jobs", 300);
    for (int j = 0; j < 300; j += 37)  // refused jobs among them: messages to print
        Write("jobs/job" + std::to_string(j) + ".xyz", CrLf({"KRT-500 v3.0", "P,1,2"}));
    RunOptions options;
    options.folder = dir.Path();
    const auto outputs = [&] {
        std::map<std::string, std::string> bytes;
        for (const std::string& name : NamesIn(dir.File("jobs")))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
                bytes[name] = ReadBytes(dir.File("jobs/" + name)).value();
                std::filesystem::remove(dir.File("jobs/" + name));
            }
        return bytes;
    };
    const std::vector<std::string> args = {"--batch", "jobs", "--jobs", "4", "--report"};
    ASSERT_EQ(RunConvert(dir, args, options).exitCode, 1);
    const std::map<std::string, std::string> expected = outputs();
    ASSERT_EQ(expected.size(), 300u - 9u);
    const std::string single = dir.File("single.txt");
    ASSERT_EQ(RunConvert(dir, {dir.File("jobs/job1.raw"), dir.File("jobs/job1.xyz"), single}).exitCode, 0);
    const std::string singleBytes = ReadBytes(single).value();

    for (const std::vector<int>& closed : {std::vector<int>{1}, {2}, {1, 2}}) {
        const std::string what = ::testing::PrintToString(closed);
        RunOptions closing = options;
        closing.closedStreams = closed;
        EXPECT_EQ(RunConvert(dir, args, closing).exitCode, 1) << what;
        EXPECT_EQ(outputs(), expected) << what;
        std::filesystem::remove(single);
        EXPECT_EQ(RunConvert(dir, {dir.File("jobs/job1.raw"), dir.File("jobs/job1.xyz"), single}, closing).exitCode, 0)
            << what;
        EXPECT_FILE_BYTES(single, singleBytes);
    }
}

// --out puts the files into another folder; a folder that cannot be read or written to ends
// the run before any job.
TEST_F(Batch, OutFolderAndFoldersThatCannotBeUsed)
{
    AddJob("jobs", "a", {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
    AddJob("jobs", "b", {"KRT-500 v3.0", "SS Q,1.6,K"}, {"KRT-500 v3.0", "Q,1,2,3"});
    std::filesystem::create_directory(dir.File("out"));
    RunOptions inScratch;
    inScratch.folder = dir.Path();
    const std::string sep = kSeparator;
    for (const std::string& out : {std::string("out"), dir.File("out") + sep}) {
        const RunResult run = RunConvert(dir, {"--batch", "jobs", "--out", out, "--order", "1"}, inScratch);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Text(run.out), "1 points written to " + out + (out == "out" ? sep : "") +
                                     "a.txt, 0 without coordinates\n1 points written to " + out +
                                     (out == "out" ? sep : "") +
                                     "b.txt, 0 without coordinates\n2 jobs: 2 written, 0 refused\n");
        EXPECT_FILE_BYTES(dir.File("out/a.txt"), "P,1.000,2.000,3.000,K\r\n");
        EXPECT_FILE_BYTES(dir.File("out/b.txt"), "Q,1.000,2.000,3.000,K\r\n");
        EXPECT_EQ(NamesIn(dir.File("jobs")), (std::vector<std::string>{"a.raw", "a.xyz", "b.raw", "b.xyz"}));
        std::filesystem::remove_all(dir.File("out"));
        std::filesystem::create_directory(dir.File("out"));
    }

    const std::string file = Write("file.txt", "");
    const struct
    {
        std::vector<std::string> args;
        std::string folder;  // named by the message
        std::string reason;  // on POSIX
    } cases[] = {
        {{"--batch", "missing"}, "missing", "No such file or directory"},
        {{"--batch", "jobs", "--out", "missing"}, "missing", "No such file or directory"},
        {{"--batch", "jobs", "--out", "file.txt"}, "file.txt", "Not a directory"},
        {{"--batch", "file.txt"}, "file.txt", "Not a directory"},
    };
    for (const auto& c : cases) {
        const RunResult run = RunConvert(dir, c.args, inScratch);
        EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(c.args);
        ExpectMessageWithReason(run.err, "telvar-convert: " + c.folder + ": Cannot open the folder!", c.reason);
    }
    EXPECT_EQ(NamesIn(dir.File("out")), std::vector<std::string>());
}

// What the run says when Ctrl+C has stopped it from starting more jobs (a line).
const std::string kStopNotice =
    "telvar-convert: interrupted: no other job starts, the ones under way finish (Ctrl+C again ends them at once)";

// Waits until the run's standard error holds `text` `count` times; false after a minute.
bool WaitUntilSaid(const ScratchDir& dir, const std::string& text, int count = 1)
{
    for (int i = 0; i < 6000; ++i) {
        const std::string err = ReadBytes(dir.File("stderr.log")).value_or("");
        int n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            ++n;
        if (n >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Ctrl+C: the job under way finishes, no other starts, and the run ends with 130.
TEST_F(Batch, CtrlCLetsTheJobUnderWayFinishAndStartsNoOther)
{
    UseOwnConsole();
    const std::string previous = "the previous conversion\r\n";
    for (const char* name : {"a", "b", "c"}) {
        AddJob("jobs", name, {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
        Write(std::string("jobs/") + name + ".txt", previous);
    }
    RunOptions held;
    held.folder = dir.Path();
    held.holdStep = "written";
    held.holdUntil = dir.File("go on");
    held.whileHeld = [&](intptr_t process) {
        PressCtrlC(process);
        EXPECT_TRUE(WaitUntilSaid(dir, kStopNotice));
        EXPECT_EQ(TemporaryFilesIn(dir.File("jobs")), 1u);
        Write("go on", "");
    };
    const RunResult run = RunConvert(dir, {"--batch", "jobs", "--jobs", "1"}, held);
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(Text(run.out), std::string("1 points written to jobs") + kSeparator +
                                 "a.txt, 0 without coordinates\n3 jobs: 1 written, 0 refused, 2 not started\n");
    EXPECT_EQ(Text(run.err), "holding at written\n" + kStopNotice + "\n");
    EXPECT_FILE_BYTES(dir.File("jobs/a.txt"), "P,K,1.000,2.000,3.000\r\n");
    EXPECT_FILE_BYTES(dir.File("jobs/b.txt"), previous);
    EXPECT_FILE_BYTES(dir.File("jobs/c.txt"), previous);
    EXPECT_EQ(TemporaryFilesIn(dir.File("jobs")), 0u);
}

// A second Ctrl+C ends the run at once, and removes the temporary files of every job under
// way; the files they were to replace stay as they were.
TEST_F(Batch, SecondCtrlCRemovesTheTemporariesOfEveryJobUnderWay)
{
    UseOwnConsole();
    const std::string previous = "the previous conversion\r\n";
    for (const char* name : {"a", "b", "c", "d"}) {
        AddJob("jobs", name, {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
        Write(std::string("jobs/") + name + ".txt", previous);
    }
    RunOptions held;
    held.holdStep = "written";
    held.whileHeld = [&](intptr_t process) {
        // Both jobs under way hold with their text in their temporary file.
        EXPECT_TRUE(WaitUntilSaid(dir, "holding at written", 2));
        EXPECT_EQ(TemporaryFilesIn(dir.File("jobs")), 2u);
        PressCtrlC(process);
        EXPECT_TRUE(WaitUntilSaid(dir, kStopNotice)) << "the first Ctrl+C ended the run";
        EXPECT_EQ(TemporaryFilesIn(dir.File("jobs")), 2u) << "the first Ctrl+C removed a temporary";
        PressCtrlC(process);
    };
    const RunResult run = RunConvert(dir, {"--batch", dir.File("jobs"), "--jobs", "2"}, held);
    EXPECT_EQ(run.exitCode, kEndedByCtrlC);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Text(run.err), "holding at written\nholding at written\n" + kStopNotice + "\n");
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_FILE_BYTES(dir.File(std::string("jobs/") + name + ".txt"), previous);
    EXPECT_EQ(TemporaryFilesIn(dir.File("jobs")), 0u);
}

// A batch of 2,000 jobs ended at a random moment leaves no temporary, and each output holds
// its old text or its new one (or, where there was none, none yet): ended by each signal
// whose default action ends a process (the system's own list), by a closed pipe
// (`| head -1`) and by a second Ctrl+C, each ending the run as it would end any program.
// Replaced outputs and new ones as the user runs it; written in place (user nobody's files
// in root's folder) where the test runs as root.
TEST_F(Batch, EndedAtAnyMomentLeavesNoTemporaryAndEachOutputWhole)
{
    UseOwnConsole();
    constexpr int kJobs = 2000;
    std::filesystem::create_directory(dir.File("jobs"));
    // Small jobs: many temporaries are made each second.
    for (int j = 0; j < kJobs; ++j) {
        std::string raw = "KRT-500 v3.0\r\nSTN K" + std::to_string(j) + ",1.5,CTRL\r\n";
        std::string xyz = "KRT-500 v3.0\r\n";
        for (int p = 0; p <= j % 5; ++p) {
            raw += "SS " + std::to_string(100 + p) + ",1.6,TREE\r\n";
            xyz += std::to_string(100 + p) + "," + std::to_string(3500000 + p * j) + ".125,502.5,41\r\n";
        }
        Write("jobs/job" + std::to_string(j) + ".raw", raw);
        Write("jobs/job" + std::to_string(j) + ".xyz", xyz);
    }
    const auto output = [&](int j) { return dir.File("jobs/job" + std::to_string(j) + ".txt"); };
    RunOptions inDir;
    inDir.folder = dir.Path();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunConvert(dir, {"--batch", "jobs"}, inDir).exitCode, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::vector<std::string> newText(kJobs);
    for (int j = 0; j < kJobs; ++j)
        newText[j] = ReadBytes(output(j)).value();
    const std::string old = "the previous conversion\r\n";

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // A moment within the run's first half.
    std::chrono::microseconds runTime = whole;
    const auto moment = [&] {
        return std::chrono::microseconds(std::uniform_int_distribution<long>(0, runTime.count() / 2)(random));
    };
    const auto wait = [](std::chrono::microseconds time) { std::this_thread::sleep_for(time); };

    struct Row
    {
        std::string what;
        bool bInPlace;
        std::function<void(RunOptions&)> end;
        std::vector<int> exitCodes;  // any of these
    };
    std::vector<Row> rows;
#ifndef _WIN32
    std::vector<int> signals = EndingSignals();
    signals.erase(std::remove(signals.begin(), signals.end(), SIGXFSZ), signals.end());
    for (const int signal : signals) {
        rows.push_back({strsignal(signal), false,
                        [&, signal](RunOptions& run) {
                            run.whileRunning = [&, signal](intptr_t pid) {
                                wait(moment());
                                kill(static_cast<pid_t>(pid), signal);
                            };
                        },
                        {128 + signal}});
    }
    int pipeEnds[2] = {-1, -1};
    rows.push_back({"a closed pipe (| head -1)", false,
                    [&](RunOptions& run) {
                        ASSERT_EQ(pipe(pipeEnds), 0);
                        run.inChild = [&] {
                            dup2(pipeEnds[1], 1);
                            close(pipeEnds[0]);
                            close(pipeEnds[1]);
                            std::signal(SIGPIPE, SIG_DFL);  // as a shell starts a pipeline
                        };
                        run.whileRunning = [&](intptr_t) {
                            close(pipeEnds[1]);
                            char c = 0;
                            while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') {
                            }
                            wait(moment() / 4);
                            close(pipeEnds[0]);
                        };
                    },
                    {128 + SIGPIPE}});
#endif
    const auto twice = [&](RunOptions& run) {
        run.whileRunning = [&](intptr_t process) {
            wait(moment());
            PressCtrlC(process);
            wait(moment() / 20);
            PressCtrlC(process);
        };
    };
    // A run that the first Ctrl+C stopped before the second one came ends with 130.
    rows.push_back({"a second Ctrl+C", false, twice, {kEndedByCtrlC, 130}});
    std::optional<RunOptions> nobody;
    std::chrono::microseconds inPlaceTime = whole;
#ifndef _WIN32
    nobody = AsNobody(dir);
    if (nobody) {
        for (int j = 0; j < kJobs; ++j)
            ASSERT_EQ(chown(output(j).c_str(), kNobody, kNobody), 0);
        RunOptions timed = *nobody;
        timed.folder = dir.Path();
        const auto begun = std::chrono::steady_clock::now();
        ASSERT_EQ(RunConvert(dir, {"--batch", "jobs"}, timed).exitCode, 0);
        inPlaceTime =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
    }
    for (const int signal : {SIGTERM, SIGHUP, SIGRTMIN + 1}) {
        rows.push_back({std::string(strsignal(signal)) + ", in place", true,
                        [&, signal](RunOptions& run) {
                            run.whileRunning = [&, signal](intptr_t pid) {
                                wait(moment());
                                kill(static_cast<pid_t>(pid), signal);
                            };
                        },
                        {128 + signal}});
    }
    rows.push_back({"a second Ctrl+C, in place", true, twice, {kEndedByCtrlC}});
#endif

    for (const Row& row : rows) {
        if (row.bInPlace && !nobody)
            continue;
        // Old outputs for the even jobs, none for the odd ones; written in place, all of them
        // are old ones, nobody's, in root's folder. What a failed row left goes first.
        for (const std::string& name : NamesIn(dir.File("jobs")))
            if (name.rfind(".telvar-", 0) == 0)
                std::filesystem::remove(dir.File("jobs/" + name));
        for (int j = 0; j < kJobs; ++j) {
            if (j % 2 == 0 || row.bInPlace)
                telvar_test::WriteBytes(output(j), old);
            else
                std::filesystem::remove(output(j));
#ifndef _WIN32
            if (row.bInPlace) {
                ASSERT_EQ(chown(output(j).c_str(), kNobody, kNobody), 0);
            }
#endif
        }
        runTime = row.bInPlace ? inPlaceTime : whole;
        RunOptions run = row.bInPlace ? *nobody : RunOptions{};
        run.folder = dir.Path();
        row.end(run);
        const RunResult result = RunConvert(dir, {"--batch", "jobs"}, run);
        EXPECT_NE(std::find(row.exitCodes.begin(), row.exitCodes.end(), result.exitCode), row.exitCodes.end())
            << row.what << ": exit status " << result.exitCode << ", " << result.err;
        EXPECT_EQ(TemporaryFilesIn(dir.File("jobs")), 0u) << row.what;
        int nNew = 0;
        for (int j = 0; j < kJobs; ++j) {
            const std::optional<std::string> bytes = ReadBytes(output(j));
            const bool bOld = j % 2 == 0 || row.bInPlace ? bytes == old : !bytes;
            nNew += bytes == newText[j] ? 1 : 0;
            EXPECT_TRUE(bOld || bytes == newText[j]) << row.what << ": job" << j << ".txt holds neither text";
        }
        if (nNew == kJobs)
            std::printf("%s: the run had ended before\n", row.what.c_str());
    }
}

// Two batches writing into one folder at once refuse no job and write every file right: the
// other run's renames free file numbers that the system hands to this run's new files,
// which must not pass for files this run has written, and leave a name the run resolved
// naming another file. (Each run reads its own copy of the jobs: on Windows an input is
// not shared while it is read.)
TEST_F(Batch, TwoBatchesIntoOneFolderAtOnceRefuseNoJob)
{
    AddJobs("jobs", 300);
    std::filesystem::copy(dir.File("jobs"), dir.File("copy"));
    std::filesystem::create_directory(dir.File("outs"));
    RunOptions inDir;
    inDir.folder = dir.Path();
    ASSERT_EQ(RunConvert(dir, {"--batch", "jobs", "--out", "outs"}, inDir).exitCode, 0);
    std::map<std::string, std::string> expected;
    for (int j = 0; j < 300; ++j) {
        const std::string name = "outs/job" + std::to_string(j) + ".txt";
        expected[name] = ReadBytes(dir.File(name)).value();
    }
    for (int repeat = 0; repeat < 5; ++repeat) {
        ScratchDir otherLogs;
        RunResult other;
        RunOptions first = inDir;
        first.whileRunning = [&](intptr_t) {
            other = RunConvert(otherLogs, {"--batch", "copy", "--out", "outs", "--jobs", "4"}, inDir);
        };
        const RunResult run = RunConvert(dir, {"--batch", "jobs", "--out", "outs", "--jobs", "4"}, first);
        for (const RunResult* r : {&run, static_cast<const RunResult*>(&other)}) {
            EXPECT_EQ(r->exitCode, 0) << "repeat " << repeat << ": " << r->err;
            EXPECT_EQ(r->err, "") << "repeat " << repeat;
            EXPECT_EQ(Text(r->out).substr(Text(r->out).rfind("300 jobs")), "300 jobs: 300 written, 0 refused\n");
        }
        for (const auto& [name, bytes] : expected)
            EXPECT_TRUE(ReadBytes(dir.File(name)) == bytes) << "repeat " << repeat << ": " << name;
        EXPECT_EQ(TemporaryFilesIn(dir.File("outs")), 0u) << "repeat " << repeat;
    }
}

#ifndef _WIN32

// A dangling link to another job's output is that output, as a link to an output that
// exists is: the two jobs write one file, so the later one is refused, whichever sorts
// first, through a chain of links too, however many jobs run at once.
TEST_F(Batch, DanglingLinkToAnotherJobsOutputIsThatOutput)
{
    const std::string sep = kSeparator;
    const auto job = [&](const std::string& name) {
        AddJob("jobs", name, {"KRT-500 v3.0", "SS " + name + ",1.6,K"}, {"KRT-500 v3.0", name + ",1,2,3"});
    };
    const auto written = [&](const std::string& name) {
        return "1 points written to jobs" + sep + name + ".txt, 0 without coordinates\n";
    };
    const auto refused = [&](const std::string& name, const std::string& by) {
        return "telvar-convert: jobs" + sep + name + ".txt: The save file is jobs" + sep + by +
               ".txt, written by another job of this run!\n";
    };
    RunOptions inDir;
    inDir.folder = dir.Path();
    for (const char* threads : {"1", "8"}) {
        for (int repeat = 0; repeat < 5; ++repeat) {
            std::filesystem::remove_all(dir.File("jobs"));
            for (const char* name : {"a", "b", "c", "d", "e", "f"})
                job(name);
            std::filesystem::create_symlink("a.txt", dir.File("jobs/b.txt"));  // to a job sorted before
            std::filesystem::create_symlink("d.txt", dir.File("jobs/c.txt"));  // to a job sorted after
            std::filesystem::create_symlink("e.lnk", dir.File("jobs/e.txt"));  // a chain
            std::filesystem::create_symlink("f.txt", dir.File("jobs/e.lnk"));
            const RunResult run = RunConvert(dir, {"--batch", "jobs", "--jobs", threads}, inDir);
            const std::string what = std::string("--jobs ") + threads + ", repeat " + std::to_string(repeat);
            EXPECT_EQ(run.exitCode, 1) << what;
            EXPECT_EQ(run.out, written("a") + written("c") + written("e") + "6 jobs: 3 written, 3 refused\n") << what;
            EXPECT_EQ(run.err, refused("b", "a") + refused("d", "c") + refused("f", "e")) << what;
            EXPECT_FILE_BYTES(dir.File("jobs/a.txt"), "a,K,1.000,2.000,3.000\r\n");
            EXPECT_FILE_BYTES(dir.File("jobs/d.txt"), "c,K,1.000,2.000,3.000\r\n");
            EXPECT_FILE_BYTES(dir.File("jobs/f.txt"), "e,K,1.000,2.000,3.000\r\n");
            for (const char* link : {"b.txt", "c.txt", "e.txt", "e.lnk"})
                EXPECT_EQ(KindOf(dir.File(std::string("jobs/") + link)), "link") << what;
        }
    }
}

// On a terminal, standard error shows how many jobs are done while the run goes on, and
// nothing of it is left at the end.
TEST_F(Batch, ProgressShowsOnATerminalAndIsRubbedOut)
{
    AddJobs("jobs", 30);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string screen = ptsname(terminal);
    RunOptions onTerminal;
    onTerminal.inChild = [&] {
        const int fd = open(screen.c_str(), O_RDWR | O_NOCTTY);
        dup2(fd, 2);
        close(fd);
    };
    const RunResult run = RunConvert(dir, {"--batch", dir.File("jobs")}, onTerminal);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.substr(run.out.rfind("30 jobs")), "30 jobs: 30 written, 0 refused\n");
    std::string shown;
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while ((n = read(terminal, buffer, sizeof buffer)) > 0)
        shown.append(buffer, static_cast<size_t>(n));
    close(terminal);
    EXPECT_EQ(shown.rfind("\rtelvar-convert: 0 of 30 jobs done", 0), 0u) << shown;
    // The line is rubbed out: spaces over it, and the cursor back at its start.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), '\r') << shown;
    const std::string last = shown.substr(shown.rfind('\r', shown.size() - 2) + 1);
    EXPECT_EQ(last.find_first_not_of(' '), last.size() - 1) << shown;
    EXPECT_GE(last.size(), std::string("telvar-convert: 0 of 30 jobs done\r").size()) << shown;
}

#endif

}  // namespace
