// The careful save as the command line uses it: an input never replaced, the old file or
// the new one whatever happens between the steps (failures, signals, kills, full disks),
// what the file at the path carries, the kinds of file and descriptor an output can name,
// the limits of paths and memory, and the formats written by the same save.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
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
#include "OutputTypeCases.h"
#include "SameFile.h"
#include "SystemSignals.h"

namespace {
// The careful save's promises, through the command line: its own suite over the shared
// inputs of the command line's.
using namespace telvar_test;

class CarefulSave : public Cli
{
};

// An input file is never replaced, by whatever path the output names it; another existing
// file is.
TEST_F(CarefulSave, OutputThatIsAnInputIsRefused)
{
    const std::string rawBytes = CrLf({"KRT-500 v3.0", "STN A,1.5,C", "SS B,1.6,K"});
    const std::string xyzBytes = CrLf({"KRT-500 v3.0", "A,1,2,3", "B,4,5,6"});
    const std::string raw = Write("measurement.raw", rawBytes);
    const std::string xyz = Write("coordinates.xyz", xyzBytes);
    std::vector<PathToFile> cases = PathsToSameFile(dir, "measurement.raw");
    for (const PathToFile& c : PathsToSameFile(dir, "coordinates.xyz"))
        cases.push_back(c);
    Write("stdout.log", "");
    Write("stderr.log", "");
    const std::vector<std::string> names = dir.Names();
    for (const PathToFile& c : cases) {
        RunOptions options;
        options.folder = c.bRelative ? dir.Path() : "";
        const RunResult run = RunConvert(dir, {raw, xyz, c.path}, options);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(Text(run.err), "telvar-convert: " + c.path + ": The save file is one of the input files!\n")
            << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_FILE_BYTES(raw, rawBytes);
        EXPECT_FILE_BYTES(xyz, xyzBytes);
        EXPECT_EQ(dir.Names(), names) << c.what << ": a file was left";
    }

    // Standard output sent into an input file.
    RunOptions intoInput;
    intoInput.stdoutFile = raw;
    const RunResult run = RunConvert(dir, {raw, xyz, "-"}, intoInput);
    EXPECT_EQ(run.exitCode, 1);
#ifdef _WIN32
    // There the measurement file cannot even be read while another handle writes to it.
    EXPECT_EQ(Text(run.err),
              "telvar-convert: " + raw + ": Cannot open the file! (" + SystemReason(ERROR_SHARING_VIOLATION) + ")\n");
#else
    EXPECT_EQ(Text(run.err), "telvar-convert: standard output: The save file is one of the input files!\n");
#endif
    EXPECT_FILE_BYTES(raw, rawBytes);

    const std::string other = Write("sub/measurement.raw", "the previous conversion\r\n");
    EXPECT_EQ(RunConvert(dir, {raw, xyz, other}).exitCode, 0);
    EXPECT_FILE_BYTES(other, CrLf({"A,C,1.000,2.000,3.000", "B,K,4.000,5.000,6.000"}));
}

// The report names each point written without coordinates and each coordinate line that

TEST_F(CarefulSave, FailedWriteLeavesTheExistingFileUntouched)
{
    // Enough points that the output is larger than the file-size limit below.
    const JobBytes big = ManyPointJob();
    const std::string rawPath = Write("big.raw", big.raw);
    const std::string xyzPath = Write("big.xyz", big.xyz);
    const std::string previous = "the previous conversion\r\n";
    const std::string out = Write("out.txt", previous);

    const struct
    {
        const char* what;
        std::string target;
        long limit;
        std::string reason;
    } cases[] = {
        {"folder does not exist", dir.File("no-such-folder/out.txt"), 0, "No such file or directory"},
#ifndef _WIN32
        {"disk full midway", out, 4096, "File too large"},  // a file-size limit needs POSIX
#endif
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.fileSizeLimit = c.limit;
        const RunResult run = RunConvert(dir, {rawPath, xyzPath, c.target}, options);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        ExpectMessageWithReason(run.err, "telvar-convert: " + c.target + ": Cannot write the save file!", c.reason);
        EXPECT_FILE_BYTES(out, previous);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.raw", "big.xyz", "out.txt", "stderr.log", "stdout.log"}))
            << c.what;
    }
}
// A run interrupted at any step of the replace leaves the old bytes or the new ones, and
// no temporary file.
TEST_F(CarefulSave, InterruptedRunLeavesTheOldOrTheNewFileAndNothingElse)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string previous = "the previous conversion\r\n";
    const std::string converted = "P,K,1.000,2.000,3.000\r\n";
#ifdef _WIN32
    const int interrupted = static_cast<int>(0xC000013A);  // STATUS_CONTROL_C_EXIT
#else
    const int interrupted = 128 + SIGTERM;
#endif
    const struct
    {
        const char* step;
        const std::string& bytes;
    } cases[] = {{"written", previous}, {"flushed", previous}, {"replaced", converted}};
    Write("stdout.log", "");
    Write("stderr.log", "");
    for (const auto& c : cases) {
        const std::string out = Write("out.txt", previous);
        const std::vector<std::string> names = dir.Names();
        RunOptions options;
        options.interruptStep = c.step;
        const RunResult run = RunConvert(dir, {raw, xyz, out}, options);
        EXPECT_EQ(run.exitCode, interrupted) << c.step << ": " << run.err;
        EXPECT_FILE_BYTES(out, c.bytes);
        EXPECT_EQ(dir.Names(), names) << "interrupted when " << c.step;
    }
}

// Relative and bare output names replace an existing file as a whole path does.
TEST_F(CarefulSave, RelativeOutputNamesReplaceExistingFiles)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    ScratchDir work;
    std::filesystem::create_directory(work.File("sub"));
    RunOptions inWork;
    inWork.folder = work.Path();
    std::vector<std::pair<std::string, std::string>> names = {
        {"out.txt", "out.txt"}, {"./out.txt", "out.txt"}, {"sub/p.txt", "sub/p.txt"}};
#ifdef _WIN32
    names.insert(names.end(), {{".\\out.txt", "out.txt"}, {"sub\\p.txt", "sub/p.txt"}, {"OUT.TXT", "out.txt"}});
#endif
    for (const auto& [name, file] : names) {
        telvar_test::WriteBytes(work.File(file), "old\r\n");
        const RunResult run = RunConvert(dir, {raw, xyz, name}, inWork);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_FILE_BYTES(work.File(file), "P,K,1.000,2.000,3.000\r\n");
        EXPECT_EQ(work.Names(), (std::vector<std::string>{"out.txt", "sub"})) << name;
    }
}

// A step of the replace that fails leaves the old file as it was and nothing beside it.
TEST_F(CarefulSave, FailedStepOfTheReplaceChangesNothing)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    ScratchDir work;
    const std::string out = work.File("out.txt");
    for (const char* step : {"created", "written", "flushed", "renaming"}) {
        telvar_test::WriteBytes(out, "old\r\n");
        RunOptions failing;
        failing.failStep = step;
        const RunResult run = RunConvert(dir, {raw, xyz, out}, failing);
        EXPECT_EQ(run.exitCode, 1) << step;
#ifdef _WIN32
        ExpectMessageWithReason(run.err, "telvar-convert: " + out + ": Cannot write the save file!", "");
#else
        EXPECT_EQ(run.err, "telvar-convert: " + out + ": Cannot write the save file! (Input/output error)\n") << step;
#endif
        EXPECT_FILE_BYTES(out, "old\r\n");
        EXPECT_EQ(work.Names(), std::vector<std::string>{"out.txt"}) << step;
    }
}

// A kill at any step of the replace, which no handler sees, leaves a file at the name:
// the old one until the new one has taken its place.
TEST_F(CarefulSave, KillDuringTheReplaceLeavesTheOldOrTheNewFile)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    ScratchDir work;
    const std::string out = work.File("out.txt");
    for (const char* step : {"created", "written", "flushed", "renaming", "replaced"}) {
        telvar_test::WriteBytes(out, "old\r\n");
        RunOptions killed;
        killed.holdStep = step;
        killed.whileHeld = [](intptr_t process) {
#ifdef _WIN32
            TerminateProcess(reinterpret_cast<HANDLE>(process), 9);
#else
            kill(static_cast<pid_t>(process), SIGKILL);
#endif
        };
        RunConvert(dir, {raw, xyz, out}, killed);
        const bool bNew = std::string(step) == "replaced";
        EXPECT_FILE_BYTES(out, bNew ? "P,K,1.000,2.000,3.000\r\n" : "old\r\n");
        // What a kill leaves beside it is a temporary, never the old file under another name.
        for (const std::string& name : work.Names()) {
            EXPECT_TRUE(name == "out.txt" || name.rfind(".telvar-", 0) == 0) << step << ": " << name;
            if (name != "out.txt")
                std::filesystem::remove(work.File(name));
        }
    }
}

#ifdef _WIN32

// What Wine keeps of Windows' file kinds: the read-only attribute, a device name, and the
// attributes of a replaced file.
TEST_F(CarefulSave, OutputKeepsWhatStandsAtThePathOnWindows)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string previous = "the previous conversion\r\n";
    const std::string converted = "P,K,1.000,2.000,3.000\r\n";

    const std::string readOnly = Write("read-only.txt", previous);
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    RunResult run = RunConvert(dir, {raw, xyz, readOnly});
    EXPECT_EQ(run.exitCode, 1);
    ExpectMessageWithReason(run.err, "telvar-convert: " + readOnly + ": Cannot write the save file!", "");
    EXPECT_FILE_BYTES(readOnly, previous);
    EXPECT_TRUE(GetFileAttributesA(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

    const std::string hidden = Write("hidden.txt", previous);
    ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    run = RunConvert(dir, {raw, xyz, hidden});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FILE_BYTES(hidden, converted);
    EXPECT_TRUE(GetFileAttributesA(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN);

    const std::vector<std::string> names = dir.Names();
    RunOptions inFolder;
    inFolder.folder = dir.Path();
    for (const char* device : {"NUL", "nul"}) {
        run = RunConvert(dir, {raw, xyz, device}, inFolder);
        EXPECT_EQ(run.exitCode, 0) << device << ": " << run.err;
        EXPECT_EQ(dir.Names(), names) << device;
    }
}

#else

struct stat StatOf(const std::string& path)
{
    struct stat info = {};
    stat(path.c_str(), &info);
    return info;
}

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Each kind of thing that can stand at the output path, and what it is afterwards.
TEST_F(CarefulSave, OutputKeepsWhatStandsAtThePath)
{
    const bool bRoot = geteuid() == 0;
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string previous = "the previous conversion\r\n";
    const std::string converted = "P,K,1.000,2.000,3.000\r\n";
    const std::string kNoChange = "\x01";  // the bytes stay as they were

    struct Case
    {
        const char* what;
        // Makes what stands at the path in `work`, with the target in `other`; returns the
        // path to give as the output, and the file whose bytes to check.
        std::function<std::pair<std::string, std::string>(const ScratchDir& work, const ScratchDir& other)> make;
        int exitCode;
        std::string reason;  // of the message, for a refusal
        std::string kind;    // of the output path afterwards
        std::string bytes;   // of the checked file afterwards: converted, previous or kNoChange
        mode_t mode = 0;     // of the checked file afterwards, when not 0
        uid_t owner = 0;     // of the checked file afterwards, when `mode` is set; 0: the test's user
        bool bNeedsRoot = false;
    };
    const auto file = [&](const ScratchDir& d, const std::string& name, mode_t mode) {
        telvar_test::WriteBytes(d.File(name), previous);
        chmod(d.File(name).c_str(), mode);
        return d.File(name);
    };
    // A file of the old bytes at the output path, checked there.
    const auto fileAt = [&](const char* name, mode_t mode) {
        return [=, &file](const ScratchDir& w, const ScratchDir&) {
            const std::string p = file(w, name, mode);
            return std::pair{p, p};
        };
    };
    const std::string longName = std::string(246, 'n') + ".txt";
    const Case cases[] = {
        {"regular file", fileAt("out.txt", 0644), 0, "", "file", converted, 0644},
        {"new name",
         [&](auto& w, auto&) {
             return std::pair{w.File("new.txt"), w.File("new.txt")};
         },
         0, "", "file", converted, 0666 & ~CurrentUmask()},
        {"mode 0600", fileAt("private.txt", 0600), 0, "", "file", converted, 0600},
        {"owned by another user",
         [&](auto& w, auto&) {
             const auto p = file(w, "theirs.txt", 0640);
             EXPECT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
             return std::pair{p, p};
         },
         0, "", "file", converted, 0640, kNobody, true},
        {"no write permission", fileAt("done.txt", 0444), 1, "Permission denied", "file", previous, 0444},
        {"link to a file in another folder",
         [&](auto& w, auto& o) {
             const auto target = file(o, "target.txt", 0640);
             EXPECT_EQ(symlink(target.c_str(), w.File("link.txt").c_str()), 0);
             return std::pair{w.File("link.txt"), target};
         },
         0, "", "link", converted, 0640},
        {"chain of relative links",
         [&](auto& w, auto& o) {
             const auto target = file(o, "target.txt", 0644);
             EXPECT_EQ(symlink(target.c_str(), w.File("second").c_str()), 0);
             EXPECT_EQ(symlink("second", w.File("first.txt").c_str()), 0);
             return std::pair{w.File("first.txt"), target};
         },
         0, "", "link", converted, 0644},
        {"link to a name not taken",
         [&](auto& w, auto& o) {
             EXPECT_EQ(symlink(o.File("made.txt").c_str(), w.File("link.txt").c_str()), 0);
             return std::pair{w.File("link.txt"), o.File("made.txt")};
         },
         0, "", "link", converted},
        {"link to a folder",
         [&](auto& w, auto& o) {
             EXPECT_EQ(symlink(o.Path().c_str(), w.File("link.txt").c_str()), 0);
             return std::pair{w.File("link.txt"), std::string()};
         },
         1, "Is a directory", "link", kNoChange},
        {"folder",
         [&](auto& w, auto&) {
             std::filesystem::create_directory(w.File("folder.txt"));
             return std::pair{w.File("folder.txt"), std::string()};
         },
         1, "Is a directory", "folder", kNoChange},
        {"character device",
         [&](auto& w, auto&) {
             // A null device of the test's own: the system's one is not to be risked.
             EXPECT_EQ(mknod(w.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return std::pair{w.File("null"), std::string()};
         },
         0, "", "character device", kNoChange, 0, 0, true},
        {"250-byte name",
         [&](auto& w, auto&) {
             return std::pair{w.File(longName), w.File(longName)};
         },
         0, "", "file", converted},
    };
    for (const Case& c : cases) {
        if (c.bNeedsRoot && !bRoot) {
            std::printf("[ SKIPPED  ] %s: needs root\n", c.what);
            continue;
        }
        ScratchDir work;
        ScratchDir other;
        // Named, not bound: lambdas below use them, which C++17 allows for variables only.
        const std::pair<std::string, std::string> made = c.make(work, other);
        const std::string& output = made.first;
        const std::string& checked = made.second;
        const std::vector<std::string> workNames = work.Names();
        const std::vector<std::string> otherNames = other.Names();
        const RunResult run = RunConvert(dir, {raw, xyz, output});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(run.err, "telvar-convert: " + output + ": Cannot write the save file! (" + c.reason + ")\n")
                << c.what;
        }
        EXPECT_EQ(KindOf(output), c.kind) << c.what;
        if (c.bytes != kNoChange)
            EXPECT_FILE_BYTES(checked, c.bytes);
        if (c.mode) {
            EXPECT_EQ(StatOf(checked).st_mode & 07777, c.mode) << c.what;
            EXPECT_EQ(StatOf(checked).st_uid, c.owner ? c.owner : geteuid()) << c.what;
        }
        // Nothing left beside: only a checked file that was not there before is new.
        const auto expectNames = [&](const ScratchDir& d, std::vector<std::string> names) {
            const bool bCreated = run.exitCode == 0 && checked.rfind(d.Path() + "/", 0) == 0;
            const std::string created = checked.substr(checked.rfind('/') + 1);
            if (bCreated && std::find(names.begin(), names.end(), created) == names.end())
                names.push_back(created);
            std::sort(names.begin(), names.end());
            EXPECT_EQ(d.Names(), names) << c.what;
        };
        expectNames(work, workNames);
        expectNames(other, otherNames);
    }
}

// A reader of a named pipe gets the file; the pipe stays a pipe.
TEST_F(CarefulSave, NamedPipeIsWrittenTo)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string fifo = dir.File("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The reader is there before the run; the few bytes fit the pipe's buffer, so neither
    // side waits for the other, and a run that replaced the pipe cannot hang the test.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const RunResult run = RunConvert(dir, {raw, xyz, fifo});
    std::string received;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        received.append(buffer, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(received, "P,K,1.000,2.000,3.000\r\n");
    EXPECT_EQ(KindOf(fifo), "fifo");
}

// A user who may not write the folder is told so, in the system's words.
TEST_F(CarefulSave, FolderThatTheUserMayNotWriteIsRefusedWithTheReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    chmod(dir.Path().c_str(), 0755);
    // A copy of the program in the scratch folder: the build's folder may be closed to others.
    const std::string program = dir.File("telvar-convert");
    std::filesystem::copy_file(TELVAR_CONVERT, program);
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    const std::string out = dir.File("out.txt");
    RunOptions asNobody;
    asNobody.uid = static_cast<int>(kNobody);
    asNobody.program = program;
    const RunResult run = RunConvert(dir, {raw, xyz, out}, asNobody);
    if (run.exitCode == kProgramOutOfReach)
        GTEST_SKIP() << "the scratch folder " << dir.Path() << " is out of reach of user " << kNobody;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: " + out + ": Cannot write the save file! (Permission denied)\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Output that cannot be written is a failure, as with GNU tools: the summary, the report,
// the help and the version count, and the file itself with "-".
TEST_F(CarefulSave, LostStandardOutputIsAFailure)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string lost = "telvar-convert: standard output: Cannot write! (No space left on device)\n";
    const struct
    {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--version"}, lost},
        {{"--help"}, lost},
        {{raw, xyz, dir.File("out.txt")}, lost},
        {{"--report", raw, xyz, dir.File("out.txt")}, lost},
        {{raw, xyz, "-"}, "telvar-convert: standard output: Cannot write the save file! (No space left on device)\n"},
    };
    RunOptions full;
    full.stdoutFile = "/dev/full";
    for (const auto& c : cases) {
        const RunResult run = RunConvert(dir, c.args, full);
        EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.args);
    }
}

std::optional<std::string> Attribute(const std::string& path, const char* name)
{
    char value[4096];
    const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
    if (n < 0)
        return std::nullopt;
    return std::string(value, static_cast<size_t>(n));
}

// An access list in the kernel's form: the owner rw, user nobody rw, the group r, mask rw,
// others nothing.
std::string AclSharedWithNobody()
{
    std::string acl;
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    put(2, 4);  // version
    const struct
    {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{0x01, 6, ~0u}, {0x02, 6, kNobody}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return acl;
}

// Names of open descriptors are those descriptors: written to as they are, never
// resolved to the file open there and replaced.
TEST_F(CarefulSave, DescriptorNamesAreWrittenToTheirDescriptors)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string converted = "P,K,1.000,2.000,3.000\r\n";
    const auto said = [&](const std::string& name) {
        return "1 points written to " + name + ", 0 without coordinates\n";
    };

    // Appended to what standard output already holds; the summary goes to standard error.
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        const std::string log = Write("log.txt", "earlier lines\n");
        RunOptions appending;
        appending.stdoutFile = log;
        const RunResult run = RunConvert(dir, {raw, xyz, name}, appending);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_FILE_BYTES(log, "earlier lines\n" + converted);
        EXPECT_EQ(run.err, said(name));
    }

    // Standard error appended to a log: the file goes there, the summary to standard output.
    {
        const std::string log = Write("err.txt", "earlier\n");
        RunOptions options;
        options.inChild = [&] {
            const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
            dup2(fd, 2);
        };
        const RunResult run = RunConvert(dir, {raw, xyz, "/dev/stderr"}, options);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FILE_BYTES(log, "earlier\n" + converted);
        EXPECT_EQ(run.out, said("/dev/stderr"));
    }

    // A pipe, and a file deleted while open, have no path to resolve.
    {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        RunOptions options;
        options.inChild = [&] { dup2(ends[1], 1); };
        const RunResult run = RunConvert(dir, {raw, xyz, "/dev/stdout"}, options);
        close(ends[1]);
        std::string received(4096, '\0');
        received.resize(static_cast<size_t>(std::max<ssize_t>(read(ends[0], received.data(), received.size()), 0)));
        close(ends[0]);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(received, converted);
    }
    {
        const std::string gone = Write("gone.txt", "");
        const int fd = open(gone.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        unlink(gone.c_str());
        const std::vector<std::string> names = dir.Names();
        RunOptions options;
        options.inChild = [&] { dup2(fd, 3); };
        const RunResult run = RunConvert(dir, {raw, xyz, "/dev/fd/3"}, options);
        std::string written(4096, '\0');
        written.resize(static_cast<size_t>(std::max<ssize_t>(pread(fd, written.data(), written.size(), 0), 0)));
        close(fd);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(written, converted);
        EXPECT_EQ(dir.Names(), names);  // no "gone.txt (deleted)"
    }

    // A file open for reading and writing without append (`7<>file`): the new text from the
    // descriptor's place, and the file ends where the text ends, as after `>`.
    {
        const std::string file = Write("rw.txt", std::string(3000, 'o') + "\r\n");
        const int fd = open(file.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        RunOptions options;
        options.inChild = [&] { dup2(fd, 7); };
        const RunResult run = RunConvert(dir, {raw, xyz, "/dev/fd/7"}, options);
        close(fd);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FILE_BYTES(file, converted);
    }

    // A failed write is reported as for "-"; a descriptor not open is no file either.
    RunOptions full;
    full.stdoutFile = "/dev/full";
    RunResult run = RunConvert(dir, {raw, xyz, "/dev/stdout"}, full);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: /dev/stdout: Cannot write the save file! (No space left on device)\n");
    run = RunConvert(dir, {raw, xyz, "/dev/fd/9"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: /dev/fd/9: Cannot write the save file! (Bad file descriptor)\n");
}

// The kernel follows the links of the output path, with its limit and its protection of
// links in sticky folders, as it does for `> path`.
TEST_F(CarefulSave, KernelResolvesTheOutputPath)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string converted = "P,K,1.000,2.000,3.000\r\n";

    // A chain of 40 links is followed; one more is too many.
    ScratchDir links;
    const std::string target = links.File("target.txt");
    telvar_test::WriteBytes(target, "old\r\n");
    std::string next = "target.txt";
    for (int i = 1; i <= 41; ++i) {
        const std::string name = "link" + std::to_string(i);
        ASSERT_EQ(symlink(next.c_str(), links.File(name).c_str()), 0);
        next = name;
    }
    RunResult run = RunConvert(dir, {raw, xyz, links.File("link40")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FILE_BYTES(target, converted);
    EXPECT_EQ(KindOf(links.File("link40")), "link");
    run = RunConvert(dir, {raw, xyz, links.File("link41")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: " + links.File("link41") +
                           ": Cannot write the save file! (Too many levels of symbolic links)\n");

    // A link that another user planted in a sticky world-writable folder does not lead
    // root to a file of root's.
    if (geteuid() != 0) {
        std::printf("[ SKIPPED  ] protected link: needs root\n");
        return;
    }
    const char* kSetting = "/proc/sys/fs/protected_symlinks";
    const std::optional<std::string> before = telvar_test::ReadBytes(kSetting);
    {
        std::ofstream set(kSetting);
        set << "1\n";
    }
    if (!before || telvar_test::ReadBytes(kSetting) != "1\n") {
        std::printf("[ SKIPPED  ] protected link: %s cannot be set here\n", kSetting);
        return;
    }
    ScratchDir shared;
    chmod(shared.Path().c_str(), 01777);
    const std::string secret = Write("secret.txt", "root's own\r\n");
    chmod(secret.c_str(), 0600);
    const std::string planted = shared.File("out.txt");
    ASSERT_EQ(symlink(secret.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), kNobody, kNobody), 0);
    run = RunConvert(dir, {raw, xyz, planted});
    {
        std::ofstream restore(kSetting);
        restore << *before;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: " + planted + ": Cannot write the save file! (Permission denied)\n");
    EXPECT_FILE_BYTES(secret, "root's own\r\n");
}

// The temporary is made private (0600, exclusively) and carries the old file's owner,
// group, mode and attributes before its first byte.
TEST_F(CarefulSave, TemporaryIsPrivateFromItsFirstMoment)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    ScratchDir work;
    const std::string out = work.File("out.txt");
    telvar_test::WriteBytes(out, "old\r\n");
    chmod(out.c_str(), 0640);
    ASSERT_EQ(lsetxattr(out.c_str(), "user.telvar.note", "kept", 4, 0), 0);
    const gid_t group = geteuid() == 0 ? 100 : getegid();  // "users": another group than root's
    ASSERT_EQ(chown(out.c_str(), geteuid(), group), 0);

    RunOptions held;
    held.holdStep = "created";
    held.whileHeld = [&](intptr_t pid) {
        const std::vector<std::string> temporaries = TemporariesIn(work.Path());
        ASSERT_EQ(temporaries.size(), 1u);
        const struct stat info = StatOf(temporaries[0]);
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_gid, group);
        EXPECT_EQ(Attribute(temporaries[0], "user.telvar.note"), "kept");
        kill(static_cast<pid_t>(pid), SIGTERM);
    };
    RunResult run = RunConvert(dir, {raw, xyz, out}, held);
    EXPECT_EQ(run.exitCode, 128 + SIGTERM);
    EXPECT_FILE_BYTES(out, "old\r\n");
    EXPECT_TRUE(TemporariesIn(work.Path()).empty());

    // The creation itself, as the system sees it.
    if (system("strace -V >/dev/null 2>&1") != 0) {
        std::printf("[ SKIPPED  ] creation mode: no strace here\n");
        return;
    }
    const std::string trace = dir.File("trace.log");
    // The leak checker of a sanitizer build cannot run under a tracer.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat -o '" + trace + "' '" +
                                TELVAR_CONVERT + "' '" + raw + "' '" + xyz + "' '" + out + "' >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    const std::string calls = telvar_test::ReadBytes(trace).value_or("");
    const size_t at = calls.find(".telvar-");
    ASSERT_NE(at, std::string::npos) << calls;
    const std::string call = calls.substr(at, calls.find('\n', at) - at);
    EXPECT_NE(call.find("O_CREAT|O_EXCL"), std::string::npos) << call;
    EXPECT_NE(call.find(", 0600)"), std::string::npos) << call;
    EXPECT_FILE_BYTES(out, "P,K,1.000,2.000,3.000\r\n");
}

// Owner, group, mode, access lists and extended attributes stay with the file: kept by the
// replace where it can, by a write in place where it cannot.
TEST_F(CarefulSave, WhatTheOldFileCarriesStaysWithIt)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    chmod(raw.c_str(), 0644);
    chmod(xyz.c_str(), 0644);
    const std::string converted = "P,K,1.000,2.000,3.000\r\n";
    const std::optional<RunOptions> nobody = AsNobody(dir);
    const std::string acl = AclSharedWithNobody();

    struct Case
    {
        const char* what;
        bool bAsNobody;
        mode_t folderMode;  // of the output's folder, owned by root
        uid_t owner;        // of the old file
        mode_t mode;
        bool bAcl;       // shared with nobody by an access list
        bool bReplaced;  // a new file (a replace), or the same one written in place
    };
    const Case cases[] = {
        {"access list and attribute, replaced by root", false, 0755, 0, 0640, true, true},
        {"another owner's file in a sticky folder", true, 01777, 0, 0666, false, false},
        {"a file shared by an access list", true, 01777, 0, 0600, true, false},
        {"the user's file in a folder the user may not write", true, 0755, kNobody, 0644, false, false},
        {"the user's file in the user's folder", true, 0755, kNobody, 0640, false, true},
    };
    for (const Case& c : cases) {
        if (geteuid() != 0 || (c.bAsNobody && !nobody)) {
            std::printf("[ SKIPPED  ] %s: needs root and a folder that user nobody reaches\n", c.what);
            continue;
        }
        ScratchDir work;
        chmod(work.Path().c_str(), c.folderMode);
        if (c.bAsNobody && c.owner == kNobody && c.bReplaced)
            chown(work.Path().c_str(), kNobody, kNobody);
        const std::string out = work.File("out.txt");
        telvar_test::WriteBytes(out, "old\r\n");
        ASSERT_EQ(chown(out.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(lsetxattr(out.c_str(), "user.telvar.note", "kept", 4, 0), 0);
        if (c.bAcl) {
            ASSERT_EQ(lsetxattr(out.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << c.what;
        }
        chmod(out.c_str(), c.bAcl ? (c.mode & ~070) | 060 : c.mode);
        const struct stat before = StatOf(out);
        const std::optional<std::string> aclBefore = Attribute(out, "system.posix_acl_access");

        const RunResult run = RunConvert(dir, {raw, xyz, out}, c.bAsNobody ? *nobody : RunOptions{});
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_FILE_BYTES(out, converted);
        const struct stat after = StatOf(out);
        EXPECT_EQ(after.st_ino != before.st_ino, c.bReplaced) << c.what;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
        EXPECT_EQ(after.st_gid, before.st_gid) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(Attribute(out, "system.posix_acl_access"), aclBefore) << c.what;
        EXPECT_EQ(Attribute(out, "user.telvar.note"), "kept") << c.what;
        EXPECT_EQ(work.Names(), std::vector<std::string>{"out.txt"}) << c.what;
    }
}

// The new text is a text file: the set-user-ID and set-group-ID bits and a file capability
// of the old file are never given to it, whatever else it keeps.
TEST_F(CarefulSave, SetIdBitsAndCapabilitiesAreNeverCarried)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    // A capability in the kernel's form (revision 2, effective): CAP_NET_BIND_SERVICE.
    const uint32_t capability[5] = {0x02000001, 1u << 10, 0, 0, 0};
    const struct
    {
        mode_t mode;
        mode_t kept;
    } cases[] = {{04755, 0755}, {02755, 0755}, {06775, 0775}, {0755, 0755}};
    for (const auto& c : cases) {
        ScratchDir work;
        const std::string out = work.File("out.txt");
        telvar_test::WriteBytes(out, "old\r\n");
        chmod(out.c_str(), c.mode);
        const bool bCapability = setxattr(out.c_str(), "security.capability", capability, sizeof capability, 0) == 0;
        chmod(out.c_str(), c.mode);  // setting a capability clears the set-ID bits
        const RunResult run = RunConvert(dir, {raw, xyz, out});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FILE_BYTES(out, "P,K,1.000,2.000,3.000\r\n");
        EXPECT_EQ(StatOf(out).st_mode & 07777, c.kept) << std::oct << c.mode;
        if (bCapability) {
            EXPECT_EQ(Attribute(out, "security.capability"), std::nullopt) << std::oct << c.mode;
        }
    }
}

// A folder of a small file system of its own (tmpfs, mounted by root), gone with the object;
// empty when it cannot be mounted here.
class CSmallFileSystem
{
public:
    CSmallFileSystem(const std::string& folder, size_t bytes) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_bMounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~CSmallFileSystem()
    {
        if (m_bMounted)
            umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_bMounted; }

    // Another writer takes every byte left: a file grown until the disk is full.
    void Fill(const std::string& name)
    {
        const int fd = open((m_folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const std::string block(512, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
    }

private:
    std::string m_folder;
    bool m_bMounted = false;
};

// The write in place (user nobody's file in root's folder) against the failures of the disk:
// a file-size limit or a disk without room for either text refuses it before the first byte
// changes; another writer cannot take the room the new text needs once it has begun. (The
// ending signals at each of its steps: EveryEndingAtEveryStepLeavesOneWholeText.)
TEST_F(CarefulSave, InPlaceWriteKeepsOneWholeTextAgainstLimitsAndFullDisks)
{
    const std::optional<RunOptions> nobody = AsNobody(dir);
    if (!nobody)
        GTEST_SKIP() << "needs root and a folder that user nobody reaches";
    const JobBytes big = ManyPointJob();
    const std::string raw = Write("big.raw", big.raw);
    const std::string xyz = Write("big.xyz", big.xyz);
    chmod(raw.c_str(), 0644);
    chmod(xyz.c_str(), 0644);
    const std::string converted = Write("converted.txt", "");
    ASSERT_EQ(RunConvert(dir, {raw, xyz, converted}).exitCode, 0);
    const std::string newText = ReadBytes(converted).value();

    // Nobody's old file in a folder of root's that nobody may not write: written in place.
    const auto oldFile = [&](const std::string& out, const std::string& text) {
        telvar_test::WriteBytes(out, text);
        ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
        chmod(out.c_str(), 0644);
    };
    ScratchDir work;
    chmod(work.Path().c_str(), 0755);
    const std::string out = work.File("out.txt");
    const std::string shortOld = "the previous conversion\r\n";
    const std::string longOld = std::string(40000, 'o') + "\r\n";
    const std::string go = work.File("go");

    // A file-size limit below the old text, or between the old and the new: refused before
    // any byte changes, the old text whole.
    for (const auto& [old, limit] : {std::pair{longOld, 20000L}, std::pair{shortOld, 4096L}}) {
        oldFile(out, old);
        RunOptions limited = *nobody;
        limited.fileSizeLimit = limit;
        const RunResult run = RunConvert(dir, {raw, xyz, out}, limited);
        EXPECT_EQ(run.exitCode, 1) << limit;
        EXPECT_EQ(run.err, "telvar-convert: " + out + ": Cannot write the save file! (File too large)\n") << limit;
        EXPECT_FILE_BYTES(out, old);
    }

    // An old file too large to hold in memory (a sparse one of 65 MiB) is refused.
    oldFile(out, "");
    const int fd = open(out.c_str(), O_WRONLY);
    ASSERT_EQ(ftruncate(fd, 65 << 20), 0);
    close(fd);
    RunResult run = RunConvert(dir, {raw, xyz, out}, *nobody);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: " + out + ": Cannot write the save file! (File too large)\n");
    EXPECT_EQ(StatOf(out).st_size, 65 << 20);

    // A failure after the first changed byte puts the old text back.
    oldFile(out, longOld);
    RunOptions failing = *nobody;
    failing.failStep = "truncated";
    run = RunConvert(dir, {raw, xyz, out}, failing);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: " + out + ": Cannot write the save file! (Input/output error)\n");
    EXPECT_FILE_BYTES(out, longOld);

    // A small disk: without room for the new text the file stays as it was; with it, another
    // writer that fills the disk while the text is written takes nothing the text needs.
    CSmallFileSystem disk(work.File("small"), 256 * 1024);
    if (!disk.Mounted()) {
        std::printf("[ SKIPPED  ] the full disk: no tmpfs can be mounted here\n");
        return;
    }
    const std::string small = work.File("small/out.txt");
    oldFile(small, shortOld);
    disk.Fill("filler");
    run = RunConvert(dir, {raw, xyz, small}, *nobody);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: " + small + ": Cannot write the save file! (No space left on device)\n");
    EXPECT_FILE_BYTES(small, shortOld);

    std::filesystem::remove(work.File("small/filler"));
    RunOptions held = *nobody;
    held.holdStep = "written";
    held.holdUntil = go;
    held.whileHeld = [&](intptr_t) {
        disk.Fill("filler");
        telvar_test::WriteBytes(go, "");
    };
    run = RunConvert(dir, {raw, xyz, small}, held);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FILE_BYTES(small, newText);
}

// A btrfs of its own on a loop device (root only): a copy-on-write file system, whose
// reservations over a file's own blocks take nothing for an overwrite.
class CLoopBtrfs
{
public:
    CLoopBtrfs(const std::string& image, const std::string& folder) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        telvar_test::WriteBytes(image, "");
        std::filesystem::resize_file(image, 128u << 20);
        const std::string quiet = " >/dev/null 2>&1";
        m_bMounted = std::system(("mkfs.btrfs -q -f '" + image + "'" + quiet).c_str()) == 0 &&
                     std::system(("mount -o loop '" + image + "' '" + folder + "'" + quiet).c_str()) == 0;
    }
    ~CLoopBtrfs()
    {
        if (m_bMounted)
            std::system(("umount '" + m_folder + "' >/dev/null 2>&1").c_str());
    }
    bool Mounted() const { return m_bMounted; }

    // Another writer takes every byte left.
    void Fill(const std::string& name)
    {
        const int fd = open((m_folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        for (const size_t size : {size_t{1} << 20, size_t{4096}, size_t{1}}) {
            const std::string block(size, 'f');
            while (write(fd, block.data(), block.size()) > 0) {
            }
        }
        fsync(fd);
        close(fd);
        sync();
    }

private:
    std::string m_folder;
    bool m_bMounted = false;
};

// The write in place on a nearly full btrfs: its reservation succeeds, but the overwrite
// needs new blocks; the free space is checked for the whole new text, so the write is
// refused as on any full disk and the old text stays whole. With room it is written.
TEST_F(CarefulSave, InPlaceWriteOnANearlyFullCopyOnWriteDiskIsRefused)
{
    const std::optional<RunOptions> nobody = AsNobody(dir);
    if (!nobody)
        GTEST_SKIP() << "needs root and a folder that user nobody reaches";
    ScratchDir work;
    chmod(work.Path().c_str(), 0755);
    CLoopBtrfs disk(work.File("btrfs.img"), work.File("disk"));
    if (!disk.Mounted())
        GTEST_SKIP() << "no btrfs on a loop device here (mkfs.btrfs, a loop device, mounting)";
    chmod(work.File("disk").c_str(), 0755);
    // A job of 2 MB: 1,000 points with long codes.
    std::string raw = "KRT-500 v3.0\r\n";
    std::string xyz = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 1000; ++i) {
        raw += "SS P" + std::to_string(i) + ",1.6," + std::string(2000, static_cast<char>('a' + i % 26)) + "\r\n";
        xyz += "P" + std::to_string(i) + ",3512045.318,502316.774,48.215\r\n";
    }
    telvar_test::WriteBytes(work.File("a.raw"), raw);
    telvar_test::WriteBytes(work.File("a.xyz"), xyz);
    chmod(work.File("a.raw").c_str(), 0644);
    chmod(work.File("a.xyz").c_str(), 0644);
    RunOptions inWork;
    inWork.folder = work.Path();
    ASSERT_EQ(RunConvert(dir, {"a.raw", "a.xyz", "new.txt"}, inWork).exitCode, 0);
    const std::string newText = ReadBytes(work.File("new.txt")).value();
    // Nobody's old file in root's folder: written in place.
    const std::string out = work.File("disk/out.txt");
    const std::string old = std::string(2100000, 'o') + "\r\n";
    telvar_test::WriteBytes(out, old);
    ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
    chmod(out.c_str(), 0644);
    disk.Fill("filler");
    RunOptions run = *nobody;
    run.folder = work.Path();
    RunResult result = RunConvert(dir, {"a.raw", "a.xyz", "disk/out.txt"}, run);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "telvar-convert: disk/out.txt: Cannot write the save file! (No space left on device)\n");
    EXPECT_TRUE(ReadBytes(out) == old) << "the old text is not whole";

    std::filesystem::remove(work.File("disk/filler"));
    sync();
    result = RunConvert(dir, {"a.raw", "a.xyz", "disk/out.txt"}, run);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ReadBytes(out) == newText) << "not the new text";
}

// A path of 4,076 to 4,095 bytes leaves no room for a temporary's whole path; the
// temporary is made in the folder itself.
TEST_F(CarefulSave, LongestPathsAreWritten)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    ScratchDir work;
    std::string folder = work.Path();
    while (folder.size() < 4095 - 300) {
        folder += "/" + std::string(200, 'd');
        ASSERT_TRUE(std::filesystem::create_directory(folder));
    }
    for (const size_t length : {4076u, 4095u}) {
        const std::string out = folder + "/" + std::string(length - folder.size() - 1, 'n');
        telvar_test::WriteBytes(dir.File("stdout.log"), "");
        const RunResult run = RunConvert(dir, {raw, xyz, out});
        EXPECT_EQ(run.exitCode, 0) << length << ": " << run.err;
        EXPECT_TRUE(TemporariesIn(folder).empty());
    }
}

// Every way a run can end but `kill -9`, at every step of the replace and of the write in
// place, leaves one whole text at the name and nothing beside it, and the run ends by it:
//  - each signal whose default action ends a process, from the system's own list (tried on
//    a child), sent while the run holds at the step: a replace keeps the old text until
//    the rename and leaves no temporary; a write in place (user nobody's file in root's
//    folder) holds the signal until the new text is on disk;
//  - a fault of the run itself (a bad address, a division by zero, abort...) in the replace;
//  - a signal ignored at the start (nohup) stays ignored, one blocked stays blocked.
TEST_F(CarefulSave, EveryEndingAtEveryStepLeavesOneWholeText)
{
    ScratchDir work;
    chmod(work.Path().c_str(), 0755);
    std::string rawText = "KRT-500 v3.0\r\n";
    std::string xyzText = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 500; ++i) {
        rawText += "SS P" + std::to_string(i) + ",1.6,CODE\r\n";
        xyzText += "P" + std::to_string(i) + ",3512045.318,502316.774,48.215\r\n";
    }
    telvar_test::WriteBytes(work.File("a.raw"), rawText);
    telvar_test::WriteBytes(work.File("a.xyz"), xyzText);
    chmod(work.File("a.raw").c_str(), 0644);
    chmod(work.File("a.xyz").c_str(), 0644);
    RunOptions inWork;
    inWork.folder = work.Path();
    ASSERT_EQ(RunConvert(dir, {"a.raw", "a.xyz", "out.txt"}, inWork).exitCode, 0);
    const std::string newText = ReadBytes(work.File("out.txt")).value();
    const std::string shortOld = "the previous conversion\r\n";
    const std::string longOld = std::string(40000, 'o') + "\r\n";  // its tail would show past the new text
    const std::string go = work.File("go");
    const auto sendAndGoOn = [&](int signal) {
        return [&, signal](intptr_t pid) {
            kill(static_cast<pid_t>(pid), signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            telvar_test::WriteBytes(go, "");
        };
    };

    struct Row
    {
        std::string what;
        bool bInPlace;
        const std::string* old;
        std::function<void(RunOptions&)> set;  // the hold, the fault or the start it asks for
        int exitCode;
        bool bNew;  // the new text at the name, or the old one
    };
    std::vector<Row> rows;
    // SIGXFSZ is the file-size limit's: a write past it fails as on a full disk instead.
    std::vector<int> signals = EndingSignals();
    signals.erase(std::remove(signals.begin(), signals.end(), SIGXFSZ), signals.end());
    ASSERT_GE(signals.size(), 20u);
    for (const int signal : signals) {
        const std::string name = std::to_string(signal) + " " + strsignal(signal);
        for (const char* step : {"created", "written", "flushed", "renaming", "replaced"}) {
            rows.push_back({name + ", replace at " + step, false, &shortOld,
                            [=](RunOptions& run) {
                                run.holdStep = step;
                                run.whileHeld = [signal](intptr_t pid) { kill(static_cast<pid_t>(pid), signal); };
                            },
                            128 + signal, std::string(step) == "replaced"});
        }
        for (const char* step : {"written", "truncated", "flushed"}) {
            rows.push_back({name + ", in place at " + step, true, signal % 2 ? &longOld : &shortOld,
                            [=, &go](RunOptions& run) {
                                run.holdStep = step;
                                run.holdUntil = go;
                                run.whileHeld = sendAndGoOn(signal);
                            },
                            128 + signal, true});
        }
    }
    std::vector<int> faults = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
#if defined(__i386__) || defined(__x86_64__)
    faults.push_back(SIGTRAP);
#endif
    for (const int signal : faults) {
        for (const char* step : {"created", "written", "flushed", "renaming"}) {
            rows.push_back({std::string("a fault of the run (") + strsignal(signal) + ") at " + step, false, &shortOld,
                            [=](RunOptions& run) {
                                run.faultStep = step;
                                run.faultSignal = signal;
                            },
                            128 + signal, false});
        }
    }
    for (const bool bInPlace : {false, true}) {
        rows.push_back({"SIGHUP ignored at the start (nohup)", bInPlace, &longOld,
                        [&](RunOptions& run) {
                            run.holdStep = "written";
                            run.holdUntil = go;
                            run.inChild = [] { std::signal(SIGHUP, SIG_IGN); };
                            run.whileHeld = [&](intptr_t pid) {
                                kill(static_cast<pid_t>(pid), SIGHUP);
                                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                siginfo_t info = {};
                                waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
                                EXPECT_EQ(info.si_pid, 0) << "SIGHUP ended the run";
                                sendAndGoOn(SIGTERM)(pid);
                            };
                        },
                        128 + SIGTERM, bInPlace});
        rows.push_back({"SIGXFSZ, the file-size limit's", bInPlace, &longOld,
                        [&](RunOptions& run) {
                            run.holdStep = "written";
                            run.holdUntil = go;
                            run.whileHeld = sendAndGoOn(SIGXFSZ);
                        },
                        0, true});
        rows.push_back({"SIGUSR1 blocked at the start", bInPlace, &longOld,
                        [&](RunOptions& run) {
                            run.holdStep = "written";
                            run.holdUntil = go;
                            run.inChild = [] {
                                sigset_t set;
                                sigemptyset(&set);
                                sigaddset(&set, SIGUSR1);
                                sigprocmask(SIG_BLOCK, &set, nullptr);
                            };
                            run.whileHeld = sendAndGoOn(SIGUSR1);
                        },
                        0, true});
    }

    const std::optional<RunOptions> nobody = AsNobody(dir);
    if (!nobody)
        std::printf("[ SKIPPED  ] the write in place: needs root and a folder that user nobody reaches\n");
    for (const Row& row : rows) {
        if (row.bInPlace && !nobody)
            continue;
        const std::string out = work.File("out.txt");
        telvar_test::WriteBytes(out, *row.old);
        chmod(out.c_str(), 0644);
        std::filesystem::remove(go);
        for (const std::string& name : TemporariesIn(work.Path()))  // what a failed row left
            std::filesystem::remove(name);
        RunOptions run = row.bInPlace ? *nobody : RunOptions{};
        if (row.bInPlace) {
            ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
        }
        run.folder = work.Path();
        row.set(run);
        const RunResult result = RunConvert(dir, {"a.raw", "a.xyz", "out.txt"}, run);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.what << ": " << result.err;
        EXPECT_EQ(ReadBytes(out).value_or("<none>") == newText ? "the new text"
                  : ReadBytes(out) == *row.old                  ? "the old text"
                                                                : "neither text",
                  row.bNew ? "the new text" : "the old text")
            << row.what;
        std::vector<std::string> names = work.Names();
        names.erase(std::remove(names.begin(), names.end(), "go"), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.raw", "a.xyz", "out.txt"})) << row.what;
    }
}

#if defined(TELVAR_FAIL_ALLOCATIONS_LIB)
// Memory that runs out is a message naming the file at hand, with exit status 1, and nothing
// is written: the measurement file's line buffer (64 KiB), the coordinate load's pending
// table (120 bytes a record), the report's list of unused lines and the output text (a large
// job, a few MB).
TEST_F(CarefulSave, OutOfMemoryNamesTheFileAndWritesNothing)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    std::string rawBytes = "KRT-500 v3.0\r\n", xyzBytes = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 1000; ++i)
        rawBytes += "SS P" + std::to_string(i) + "," + std::string(2000, '1') + "," + std::string(3000, 'K') + "\r\n";
    for (int i = 0; i < 40000; ++i)
        xyzBytes += "Q" + std::to_string(i) + ",1,2,3\r\n";
    const std::string bigRaw = Write("big.raw", rawBytes);
    const std::string manyXyz = Write("many.xyz", xyzBytes);
    const std::string out = dir.File("out.txt");
    const struct
    {
        std::vector<std::string> args;
        long failFrom;
        std::string file;  // named in the message
    } cases[] = {
        {{raw, xyz, out}, 60000, raw},
        // Above the converter's own 110 KB, below the coordinate load's table for 1000
        // records (120 KB).
        {{bigRaw, xyz, out}, 116000, xyz},
        {{bigRaw, xyz, out}, 2000000, out},
        {{bigRaw, xyz, "-"}, 2000000, "standard output"},
    };
    for (const auto& c : cases) {
        RunOptions tight;
        tight.failAllocationsFrom = c.failFrom;
        const RunResult run = RunConvert(dir, c.args, tight);
        EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err, "telvar-convert: " + c.file + ": Out of memory!\n") << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The report keeps no name of an unused line: 40,000 of them need no large allocation,
    // in a single job or a batch.
    RunOptions small;
    small.failAllocationsFrom = 500000;
    const RunResult listed = RunConvert(dir, {"--report", raw, manyXyz, out}, small);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("unused coordinates: Q39999 (coordinate line 40001)\n"), std::string::npos);
    std::filesystem::remove(out);

    // A job of a batch says so too, on its worker thread, and the batch counts it refused.
    ScratchDir jobs;
    telvar_test::WriteBytes(jobs.File("a.raw"), *telvar_test::ReadBytes(raw));
    telvar_test::WriteBytes(jobs.File("a.xyz"), *telvar_test::ReadBytes(xyz));
    RunOptions tight;
    tight.failAllocationsFrom = 60000;
    const RunResult batch = RunConvert(dir, {"--batch", jobs.Path(), "--jobs", "2"}, tight);
    EXPECT_EQ(batch.exitCode, 1) << batch.err;
    EXPECT_NE(batch.err.find("telvar-convert: " + jobs.File("a.raw") + ": Out of memory!\n"), std::string::npos)
        << batch.err;
    EXPECT_FALSE(std::filesystem::exists(jobs.File("a.txt")));

    // With room enough, the same jobs go through.
    RunOptions roomy;
    roomy.failAllocationsFrom = 100000000;
    EXPECT_EQ(RunConvert(dir, {"--report", bigRaw, manyXyz, out}, roomy).exitCode, 0);
}
#endif

#endif

// Ctrl+C or Ctrl+Break during a single job, at each step of its save: the run ends with
// the interrupt's status (Windows: STATUS_CONTROL_C_EXIT, also under Wine), the old file is
// as it was and no temporary file is left.
TEST_F(CarefulSave, InterruptKeysEndASingleJobWithTheirStatusAfterTheCleanup)
{
    UseOwnConsole();
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string previous = "the previous conversion\r\n";
    for (const auto& keyAndPress : InterruptKeys()) {
        // Named, not bound: a lambda may not capture a structured binding in C++17.
        const auto& key = keyAndPress.first;
        const auto& press = keyAndPress.second;
        for (const char* step : {"created", "written", "flushed"}) {
            SCOPED_TRACE(std::string(key) + " when " + step);
            const std::string out = Write("out.txt", previous);
            RunOptions held;
            held.folder = dir.Path();
            held.holdStep = step;
            held.whileHeld = [&](intptr_t process) {
                EXPECT_EQ(TemporaryFilesIn(dir.Path()), 1u);
                press(process);
            };
            const RunResult run = RunConvert(dir, {raw, xyz, "out.txt"}, held);
            EXPECT_EQ(run.exitCode, kEndedByCtrlC) << run.err;
            EXPECT_EQ(Text(run.err), "holding at " + std::string(step) + "\n");
            EXPECT_EQ(run.out, "");
            EXPECT_FILE_BYTES(out, previous);
            EXPECT_EQ(TemporaryFilesIn(dir.Path()), 0u);
        }
    }
}

#ifdef _WIN32
// The characters of a path in the ANSI code page, as the system counts them against MAX_PATH.
size_t Characters(const std::string& path)
{
    return static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0));
}

// A file that another program has open (as an editor or a spreadsheet holds it) is not
// replaced, and the message says that it is in use: Windows refuses the replace with the
// words it has for a file that the user may not change, which the read-only file gets.
TEST_F(CarefulSave, AnOutputInUseByAnotherProgramIsToldFromAReadOnlyOne)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string previous = "the previous conversion\r\n";
    const std::string out = Write("out.txt", previous);
    Write("stdout.log", "");
    Write("stderr.log", "");
    const std::vector<std::string> names = dir.Names();
    const struct
    {
        const char* what;
        DWORD share;  // what the other program lets others do; -1: none has it open, it is read-only
        DWORD error;
    } cases[] = {
        {"open, nothing shared", 0, ERROR_SHARING_VIOLATION},
        {"open, reading shared", FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
        {"open, reading and writing shared", FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
        {"read-only", static_cast<DWORD>(-1), ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        const bool bOpen = c.share != static_cast<DWORD>(-1);
        HANDLE other = bOpen ? CreateFileA(out.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr)
                             : INVALID_HANDLE_VALUE;
        if (bOpen)
            ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.what;
        else
            ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_READONLY));
        RunOptions inFolder;
        inFolder.folder = dir.Path();
        const RunResult run = RunConvert(dir, {raw, xyz, "out.txt"}, inFolder);
        if (bOpen)
            CloseHandle(other);
        else
            SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(Text(run.err),
                  "telvar-convert: out.txt: Cannot write the save file! (" + SystemReason(c.error) + ")\n")
            << c.what;
        EXPECT_FILE_BYTES(out, previous);
        EXPECT_EQ(dir.Names(), names) << c.what;
    }
    EXPECT_NE(SystemReason(ERROR_SHARING_VIOLATION), SystemReason(ERROR_ACCESS_DENIED));
}

// Outputs whose whole path is near MAX_PATH (260 characters with the terminating NUL). The
// temporary's name (".telvar-XXXXXXXX.tmp") is longer than a short output's, so beside such
// an output its path is past the limit: every path that the system takes for a new file is
// still written, new or replaced, named whole or bare; a longer one is refused with the
// system's reason and nothing is left. The limit counts characters, not bytes.
TEST_F(CarefulSave, OutputPathsUpToTheSystemsLimitAreWritten)
{
    const std::string raw = Write("a.raw", OnePointRaw());
    const std::string xyz = Write("a.xyz", OnePointXyz());
    const std::string converted = "P,K,1.000,2.000,3.000\r\n";
    const std::string previous = "the previous conversion\r\n";
    // A folder whose whole path has 240 characters, made of names of at most 101.
    char buffer[MAX_PATH];
    ASSERT_GT(GetFullPathNameA(dir.Path().c_str(), sizeof buffer, buffer, nullptr), 0u);
    std::string folder = buffer;
    constexpr size_t kFolderLength = 240;
    ASSERT_LT(folder.size(), kFolderLength - 2);
    while (kFolderLength - folder.size() > 102)
        folder += "\\" + std::string(100, 'd');
    folder += "\\" + std::string(kFolderLength - folder.size() - 1, 'e');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || std::filesystem::create_directories(folder)) << folder;
    ASSERT_EQ(folder.size(), kFolderLength);

    const std::string ce = "\xB2\xE2";  // 测 in GBK: one character, two bytes
    const struct
    {
        size_t length;  // characters of the whole path
        std::string name;
    } cases[] = {
        {246, "o.txt"},
        {247, "oo.txt"},
        {250, std::string(5, 'o') + ".txt"},
        {255, std::string(10, 'o') + ".txt"},
        {259, std::string(14, 'o') + ".txt"},
        {259, ce + ce + ce + std::string(11, 'o') + ".txt"},  // 262 bytes
        {260, std::string(15, 'o') + ".txt"},
        {262, std::string(17, 'o') + ".txt"},
    };
    for (const auto& c : cases) {
        const std::string whole = folder + "\\" + c.name;
        ASSERT_EQ(Characters(whole), c.length) << c.name;
        const bool bTaken = c.length < MAX_PATH;
        RunOptions inFolder;
        inFolder.folder = folder;
        std::string forwardSlashes = whole;
        std::replace(forwardSlashes.begin(), forwardSlashes.end(), '\\', '/');
        // A new file named whole, with either separator; an existing one (where the system
        // takes the name) bare.
        const std::pair<std::string, bool> spellings[] = {{whole, false}, {forwardSlashes, false}, {c.name, true}};
        for (const auto& [given, bExisting] : spellings) {
            SCOPED_TRACE(std::to_string(c.length) + " characters, " + (bExisting ? "replaced, " : "new, ") + given);
            if (bExisting && bTaken)
                telvar_test::WriteBytes(whole, previous);
            const RunResult run = RunConvert(dir, {raw, xyz, given}, inFolder);
            if (bTaken) {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_FILE_BYTES(whole, converted);
                // The output alone: no temporary left beside it.
                EXPECT_EQ(NamesIn(folder).size(), 1u);
                EXPECT_TRUE(DeleteFileA(whole.c_str()));
            } else {
                EXPECT_EQ(run.exitCode, 1);
                ExpectMessageWithReason(run.err, "telvar-convert: " + given + ": Cannot write the save file!", "");
                EXPECT_EQ(NamesIn(folder), std::vector<std::string>{});
            }
        }
    }
}
#endif

// Every format is written by the one careful save: an input is never replaced; a failed or
// interrupted replace leaves the old file and nothing beside it; a bare name in the current
// folder is written as a whole path is; text that is not GBK refuses GeoJSON and KML (which
// are UTF-8), a point outside the zone refuses them too, each naming the measurement line.
TEST_F(CarefulSave, EveryFormatKeepsTheSavePromises)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "STN K1,1.5,CTRL", "SS Q\xB2,1.6,K", "SS 9,1.6,K"}));
    const std::string xyz =
        Write("a.xyz", CrLf({"KRT-500 v3.0", "K1,3512045.318,502316.774,48.215", "9,3512045.318,39502316.774,48.215"}));
    const std::string goodRaw = Write("g.raw", CrLf({"KRT-500 v3.0", "STN K1,1.5,CTRL"}));
    const std::string rawBytes = *ReadBytes(raw);
#ifdef _WIN32
    const int interrupted = static_cast<int>(0xC000013A);  // STATUS_CONTROL_C_EXIT
#else
    const int interrupted = 128 + SIGTERM;
#endif
    const std::string previous = "the previous conversion\r\n";
    struct Format
    {
        std::vector<std::string> options;
        const char* extension;
        bool bChecksText;  // refuses the text that is not GBK
        bool bZone;        // places points in a zone
    };
    // Every output type, the text file as written without --format.
    std::vector<Format> formats;
    for (const OutputType& type : kOutputTypes)
        formats.push_back({type.type == OutputFileType::kText ? std::vector<std::string>{} : FormatOptions(type),
                           type.extension, type.encoding != OutputEncoding::kChosen, type.bNeedsCrs});
    for (const auto& f : formats) {
        const std::string what = ::testing::PrintToString(f.options);
        const auto args = [&](const std::string& measure, const std::string& out) {
            std::vector<std::string> all = f.options;
            all.insert(all.end(), {measure, xyz, out});
            return all;
        };
        const std::string out = dir.File(std::string("out") + f.extension);

        // The output named as the measurement file.
        RunResult run = RunConvert(dir, args(raw, raw));
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_EQ(Text(run.err), "telvar-convert: " + raw + ": The save file is one of the input files!\n") << what;
        EXPECT_FILE_BYTES(raw, rawBytes);

        // A bare name in the current folder, then the whole path: the same bytes.
        RunOptions inDir;
        inDir.folder = dir.Path();
        run = RunConvert(dir, args(goodRaw, std::string("bare") + f.extension), inDir);
        EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
        ASSERT_EQ(RunConvert(dir, args(goodRaw, out)).exitCode, 0) << what;
        EXPECT_FILE_BYTES(dir.File(std::string("bare") + f.extension), *ReadBytes(out));
        std::filesystem::remove(dir.File(std::string("bare") + f.extension));
#ifndef _WIN32
        // As an ordinary user, into a folder of that user's: the same bytes.
        if (const std::optional<RunOptions> nobody = AsNobody(dir)) {
            const std::string folder = dir.File("nobody");
            std::filesystem::create_directories(folder);
            ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
            const std::string theirs = folder + "/out" + f.extension;
            run = RunConvert(dir, args(goodRaw, theirs), *nobody);
            EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
            EXPECT_FILE_BYTES(theirs, *ReadBytes(out));
        } else {
            std::printf("[ SKIPPED  ] the run as user nobody: needs root and a folder that user nobody reaches\n");
        }
#endif

        // A failed or interrupted replace.
        for (const char* step : {"written", "renaming"}) {
            Write(std::string("out") + f.extension, previous);
            const std::vector<std::string> names = dir.Names();
            RunOptions failing;
            failing.failStep = step;
            EXPECT_EQ(RunConvert(dir, args(goodRaw, out), failing).exitCode, 1) << what << " " << step;
            EXPECT_FILE_BYTES(out, previous);
            RunOptions interrupting;
            interrupting.interruptStep = step;
            EXPECT_EQ(RunConvert(dir, args(goodRaw, out), interrupting).exitCode, interrupted) << what << " " << step;
            EXPECT_FILE_BYTES(out, previous);
            EXPECT_EQ(dir.Names(), names) << what << " " << step;
        }

        // Text that is not GBK, and the point 9 whose easting holds the zone number that the
        // code has none of.
        run = RunConvert(dir, args(raw, out));
        if (!f.bChecksText) {
            EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_EQ(Text(run.err), "telvar-convert: " + raw + ": Text at line 3 is not valid in code page 936!\n")
            << what;
        EXPECT_FILE_BYTES(out, previous);
        if (!f.bZone)
            continue;
        const std::string outsideRaw = Write("o.raw", CrLf({"KRT-500 v3.0", "STN K1,1.5,CTRL", "SS 9,1.6,K"}));
        run = RunConvert(dir, args(outsideRaw, out));
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_EQ(Text(run.err), "telvar-convert: " + outsideRaw +
                                     ": The point at line 3 lies outside the zone of EPSG:4548: is it the job's "
                                     "coordinate system?\n")
            << what;
        EXPECT_FILE_BYTES(out, previous);
    }
}

}  // namespace
