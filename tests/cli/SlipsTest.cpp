// Slips of the hand on the command line: another job's measurement or coordinate file named
// as the output, by whatever name; and what is printed of a name that could print lines of
// its own or drive the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "CliRun.h"
#include "SameFile.h"

namespace {
using namespace telvar_test;

// 一号工程 in UTF-8; on Windows a plain name, as the table's files are written there through
// the C++ library, which does not take ANSI names (the window's tests take GBK ones).
#ifdef _WIN32
const std::string kJobName = "job1";
#else
const std::string kJobName = "\xE4\xB8\x80\xE5\x8F\xB7\xE5\xB7\xA5\xE7\xA8\x8B";
#endif

const std::string kOtherCoordinates = CrLf({"KRT-500 v3.0", "K1,3512045.318,502316.774,48.215"});
const std::string kOtherMeasurement = CrLf({"KRT-520 v3.0", "STN K1,1.5,CTRL"});
const std::string kRefusal = ": The save file is a measurement or coordinate file!\n";
const std::string kConverted = "P,K,1.000,2.000,3.000\r\n";

// Another job's field record as the output, by its name, under another extension, in every
// format, in a batch's output folder: refused, and nothing written. A file that only looks
// like one (a byte-order mark first, another version, another letter case) is replaced.
TEST_F(Cli, AnotherJobsFieldRecordIsNeverTheOutput)
{
    const std::vector<std::string> job = {"a.raw", "a.xyz"};
    const auto refused = [&](const std::string& what, const std::string& name, const std::string& bytes,
                             std::vector<std::string> options = {}) {
        options.insert(options.end(), {"a.raw", "a.xyz", name});
        return CliCase(what)
            .Inputs(job)
            .File(name, bytes)
            .Args(options)
            .Exit(1)
            .Out(Bytes(""))
            .Err(Lines("telvar-convert: " + name + kRefusal))
            .Writes(name, bytes);
    };
    const auto replaced = [&](const std::string& what, const std::string& bytes) {
        return CliCase(what)
            .Inputs(job)
            .File("old.txt", bytes)
            .Args({"a.raw", "a.xyz", "old.txt"})
            .Out(Lines("1 points written to old.txt, 0 without coordinates\n"))
            .Err(Bytes(""))
            .Writes("old.txt", kConverted);
    };
    std::vector<CliCase> cases = {
        refused("another job's coordinate file", kJobName + ".xyz", kOtherCoordinates),
        refused("another job's measurement file", "b.raw", kOtherMeasurement),
        refused("a coordinate file under the output's extension", "old.txt", kOtherCoordinates),
        refused("a header alone, without a line break", "old.txt", "KRT-520 v3.0"),
        refused("a name that starts with a dash", "-old.xyz", kOtherCoordinates, {"--"}),
        refused("a header and bytes that no reader takes", "old.txt", "KRT-500 v3.0\x01\x02"),
        refused("as a drawing", "old.dxf", kOtherCoordinates, {"--format", "dxf"}),
        refused("with --utf8", "old.txt", kOtherMeasurement, {"--utf8"}),
        replaced("a byte-order mark before the header", "\xEF\xBB\xBFKRT-500 v3.0\r\nP,1,2,3\r\n"),
        replaced("another version", "KRT-500 v3.1\r\nP,1,2,3\r\n"),
        replaced("the header in other letters", "krt-500 v3.0\r\nP,1,2,3\r\n"),
        replaced("a header cut short", "KRT-500 v3."),
        replaced("a header after a blank line", "\r\nKRT-500 v3.0\r\n"),
        CliCase("in a batch's output folder")
            .Folder("jobs")
            .File("jobs/a.raw", OnePointRaw())
            .File("jobs/a.xyz", OnePointXyz())
            .File("out/a.txt", kOtherCoordinates)
            .Args({"--batch", "jobs", "--out", "out"})
            .Exit(1)
            .Out(Lines("1 jobs: 0 written, 1 refused\n"))
            .Err(Lines(std::string("telvar-convert: out") + kSeparator + "a.txt" + kRefusal))
            .Writes("out/a.txt", kOtherCoordinates),
    };
    RunCases(cases);
}

// By whatever path: relative, through "..", a symbolic or hard link, another letter case or
// the short name on Windows; and standard output appended to one.
TEST_F(Cli, AFieldRecordIsRefusedByEveryPathToIt)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string other = Write("other.xyz", kOtherCoordinates);
    Write("stdout.log", "");
    Write("stderr.log", "");
    const std::vector<PathToFile> paths = PathsToSameFile(dir, "other.xyz");
    const std::vector<std::string> names = dir.Names();
    for (const PathToFile& c : paths) {
        RunOptions options;
        options.folder = c.bRelative ? dir.Path() : "";
        const RunResult run = RunConvert(dir, {raw, xyz, c.path}, options);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(Text(run.err), "telvar-convert: " + c.path + kRefusal) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_FILE_BYTES(other, kOtherCoordinates);
        EXPECT_EQ(dir.Names(), names) << c.what << ": a file was left";
    }

    // `- >> other.xyz`: the shell opened it for appending, which would add the text after
    // the coordinates.
    RunOptions appended;
    appended.stdoutFile = other;
    const std::vector<std::string> toStdout[] = {
        {raw, xyz, "-"},
#ifndef _WIN32
        {raw, xyz, "/dev/stdout"},
#endif
    };
    for (const std::vector<std::string>& args : toStdout) {
        const RunResult run = RunConvert(dir, args, appended);
        EXPECT_EQ(run.exitCode, 1) << args[2];
        EXPECT_EQ(Text(run.err), "telvar-convert: " + (args[2] == "-" ? "standard output" : args[2]) + kRefusal);
        EXPECT_FILE_BYTES(other, kOtherCoordinates);
    }
}

#ifndef _WIN32
// A FIFO or a device as the output is written as before, never read: reading would block
// on a FIFO without a writer or take bytes another program waits for.
TEST_F(Cli, AFifoOutputIsNeverReadForAHeader)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string fifo = dir.File("fifo.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that holds the FIFO open; the run's text must reach it whole.
    const std::string received = dir.File("received");
    const std::string command = "cat '" + fifo + "' > '" + received + "' &";
    ASSERT_EQ(system(command.c_str()), 0);
    const RunResult run = RunConvert(dir, {raw, xyz, fifo});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (int i = 0; i < 200 && ReadBytes(received).value_or("") != kConverted; ++i)
        usleep(10000);
    EXPECT_FILE_BYTES(received, kConverted);
}
#endif

// A name is printed as it is unless it holds a control byte or bytes that are not text in
// the system's encoding of names: then it is quoted as GNU tools quote it for a shell, in the
// written line, the refusals and a batch's lines alike.
TEST_F(Cli, NamesThatCouldPrintLinesOfTheirOwnAreQuoted)
{
    const std::string job = OnePointRaw();
    const std::string points = OnePointXyz();
    const struct
    {
        const char* what;
        std::string name;
        std::string printed;
    } names[] = {
        {"plain", "out.txt", "out.txt"},
        {"Chinese (Windows: plain)", kJobName + ".txt", kJobName + ".txt"},
        {"a quote and blanks", "it's a job.txt", "it's a job.txt"},
#ifndef _WIN32  // Windows names hold no control characters
        {"a line of its own", "x.txt, 0 without coordinates\n20 points written to important",
         "'x.txt, 0 without coordinates'$'\\n''20 points written to important'"},
        {"a carriage return", "good.txt\r", "'good.txt'$'\\r'"},
        {"a terminal escape", "\x1B[2Jout.txt", "''$'\\033''[2Jout.txt'"},
        {"a tab and a quote", "it's\tout.txt", "'it'\\''s'$'\\t''out.txt'"},
        {"DEL", "out\x7F.txt", "'out'$'\\177''.txt'"},
        {"a quote after a newline", "out\n'.txt", "'out'$'\\n'\\''.txt'"},
        {"not UTF-8", "out\xFF\xFE.txt", "'out'$'\\377\\376''.txt'"},
        {"a C1 control in UTF-8",
         "out\xC2\x9B"
         "2J.txt",
         "'out'$'\\302\\233''2J.txt'"},
        {"a surrogate in UTF-8", "out\xED\xA0\x80.txt", "'out'$'\\355\\240\\200''.txt'"},
#endif
    };
#ifndef _WIN32
    // The quoted form is the name's bytes when pasted into a shell, and what GNU ls prints
    // for it (ls quotes a name with a single quote in it in ways of its own).
    for (const auto& n : names) {
        if (n.printed == n.name)
            continue;
        // A script of its own: the quoted form is bash's ($'...'), not sh's.
        const std::string script = dir.File("paste.sh");
        const std::string pasted = dir.File("pasted");
        WriteBytes(script, "printf %s " + n.printed + "\n");
        ASSERT_EQ(system(("bash '" + script + "' > '" + pasted + "'").c_str()), 0) << n.what;
        EXPECT_EQ(ReadBytes(pasted), n.name) << n.what;
        if (n.name.find('\'') == std::string::npos) {
            const std::string folder = dir.File(std::string("ls-") + std::to_string(&n - names));
            std::filesystem::create_directories(folder);
            WriteBytes(folder + "/" + n.name, "");
            const std::string listed = dir.File("listed");
            ASSERT_EQ(system(("ls --quoting-style=shell-escape '" + folder + "' > '" + listed + "'").c_str()), 0);
            EXPECT_EQ(ReadBytes(listed), n.printed + "\n") << n.what;
        }
    }
#endif
    std::vector<CliCase> cases;
    for (const auto& n : names) {
        cases.push_back(CliCase(std::string(n.what) + ": written")
                            .File("a.raw", job)
                            .File("a.xyz", points)
                            .Args({"a.raw", "a.xyz", n.name})
                            .Out(Lines("1 points written to " + n.printed + ", 0 without coordinates\n"))
                            .Err(Bytes(""))
                            .Writes(n.name, kConverted));
        cases.push_back(CliCase(std::string(n.what) + ": refused")
                            .File("a.raw", job)
                            .File("a.xyz", points)
                            .File(n.name, kOtherCoordinates)
                            .Args({"a.raw", "a.xyz", n.name})
                            .Exit(1)
                            .Out(Bytes(""))
                            .Err(Lines("telvar-convert: " + n.printed + kRefusal)));
    }
#ifndef _WIN32
    // A batch prints the paths it made of the folder's names.
    cases.push_back(CliCase("a batch's written line")
                        .File("jobs/a\nb.raw", job)
                        .File("jobs/a\nb.xyz", points)
                        .Args({"--batch", "jobs"})
                        .Out(Bytes("1 points written to 'jobs/a'$'\\n''b.txt', 0 without coordinates\n"
                                   "1 jobs: 1 written, 0 refused\n"))
                        .Err(Bytes(""))
                        .Writes("jobs/a\nb.txt", kConverted));
    cases.push_back(
        CliCase("a batch's refusals")
            .File("jobs/c\rd.raw", job)
            .File("jobs/e\x1B]0;x\x07.raw", job)
            .File("jobs/e\x1B]0;x\x07.xyz", points)
            .File("jobs/e\x1B]0;x\x07.txt", kOtherCoordinates)
            .Args({"--batch", "jobs"})
            .Exit(1)
            .Out(Bytes("2 jobs: 0 written, 2 refused\n"))
            .Err(Bytes("telvar-convert: 'jobs/c'$'\\r''d.raw': No coordinate file 'c'$'\\r''d.xyz' beside it!\n"
                       "telvar-convert: 'jobs/e'$'\\033'']0;x'$'\\a''.txt'" +
                       kRefusal)));
#endif
    RunCases(cases);
}
}  // namespace
