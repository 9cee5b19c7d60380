// The command-line converter run as a separate process, as a user runs it: on Linux with
// fork and exec, on Windows (under Wine in the test run) with CreateProcessA.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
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

#include "ColumnOrders.h"
#include "NativePath.h"
#include "SameFile.h"
#include "TestSupport.h"

namespace {
using telvar_test::CrLf;
using telvar_test::PathsToSameFile;
using telvar_test::PathToFile;
using telvar_test::ReadBytes;
using telvar_test::ScratchDir;

using telvar_test::NativePath;

const std::string kExamples = NativePath(TELVAR_EXAMPLES);

struct RunResult
{
    int exitCode = -1;
    std::string out;  // the bytes of standard output
    std::string err;
};

struct RunOptions
{
    std::string folder;         // the current folder of the run; empty: the test's own
    std::string stdoutFile;     // standard output appended to this file instead of captured
    long fileSizeLimit = 0;     // > 0: caps the size of any file written (POSIX), with SIGXFSZ as the shell leaves it
    std::string interruptStep;  // the step of the file replace at which the run is interrupted
    int uid = -1;               // >= 0: the run is of this user and group (POSIX, as root)
    std::string program;        // the converter to run; empty: the one built
    std::string failStep;       // the step of the file replace that fails as if refused
    // The run holds at this step of the file replace, and `whileHeld` is called with its
    // process (POSIX: the pid; Windows: the process handle); it must end the run.
    std::string holdStep;
    std::function<void(intptr_t process)> whileHeld;
    std::string holdUntil;  // when set, the hold ends (the run goes on) once this file exists
    // Called with the process as soon as it has started, while it runs.
    std::function<void(intptr_t process)> whileRunning;
#ifndef _WIN32
    std::function<void()> inChild;  // called in the child just before the program starts
#endif
    long failAllocationsFrom = 0;  // > 0: allocations of this many bytes or more fail (POSIX, glibc)
    std::vector<int> closedStreams;  // standard streams (1, 2) the run starts without, as after `>&-`
};

// The exit status of a run as another user who cannot reach the program (POSIX).
constexpr int kProgramOutOfReach = 124;

constexpr const char* kInterruptVariable = "TELVAR_CONVERT_TEST_INTERRUPT_AT";
constexpr const char* kHoldVariable = "TELVAR_CONVERT_TEST_HOLD_AT";
constexpr const char* kFailVariable = "TELVAR_CONVERT_TEST_FAIL_AT";
constexpr const char* kHoldUntilVariable = "TELVAR_CONVERT_TEST_HOLD_UNTIL";

// The converter a run starts: the shipped one, or its test build (tests/faults) where the run
// asks for a fault at a step of the save.
std::string ProgramFor(const RunOptions& options)
{
    const bool bFaults = !options.interruptStep.empty() || !options.holdStep.empty() || !options.failStep.empty();
    if (!options.program.empty())
        return bFaults ? options.program + "-faults" : options.program;
    return bFaults ? TELVAR_CONVERT_FAULTS : TELVAR_CONVERT;
}

// Waits until the run says it holds at `step` on its standard error (`errPath`); false
// after a minute without it.
bool WaitUntilHeld(const std::string& errPath, const std::string& step, const std::function<bool()>& bRunning)
{
    const std::string said = "holding at " + step;
    for (int i = 0; i < 6000; ++i) {
        if (telvar_test::ReadBytes(errPath).value_or("").find(said) != std::string::npos)
            return true;
        if (!bRunning())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Lines as the program writes them in text mode, with LF: on Windows the C library writes
// CR LF for them.
std::string Text(std::string bytes)
{
#ifdef _WIN32
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at))
        bytes.erase(at, 1);
#endif
    return bytes;
}

// A usage error as GNU tools print one: a line naming the problem, then where help is.
void ExpectUsageError(const std::string& err, const std::string& what)
{
    const std::string help = "Try 'telvar-convert --help' for more information.\n";
    const std::string text = Text(err);
    EXPECT_EQ(text.rfind("telvar-convert: ", 0), 0u) << what << ": " << err;
    EXPECT_TRUE(text.size() > help.size() && text.compare(text.size() - help.size(), help.size(), help) == 0)
        << what << ": " << err;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << what << ": " << err;
}

// Expects the message `message` followed by the system's reason for the failure: on POSIX
// exactly `posixReason`; on Windows, whose words depend on the system's language, any.
void ExpectMessageWithReason(const std::string& err, const std::string& message, const std::string& posixReason)
{
#ifdef _WIN32
    (void)posixReason;
    const std::string text = Text(err);
    EXPECT_EQ(text.rfind(message + " (", 0), 0u) << text;
    EXPECT_GT(text.size(), message.size() + 4) << text;
    EXPECT_EQ(text.substr(text.size() < 2 ? 0 : text.size() - 2), ")\n") << text;
#else
    EXPECT_EQ(err, message + " (" + posixReason + ")\n");
#endif
}

#ifdef _WIN32

// One argument quoted for the command line that the C runtime of the child splits again.
std::string Quote(const std::string& arg)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

HANDLE OpenInheritable(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

RunResult RunConvert(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options = {})
{
    const std::string outPath = dir.File("stdout.log");
    const std::string errPath = dir.File("stderr.log");
    HANDLE hIn = OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE hOut = options.stdoutFile.empty() ? OpenInheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS)
                                             : OpenInheritable(options.stdoutFile, FILE_APPEND_DATA, OPEN_EXISTING);
    HANDLE hErr = OpenInheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hIn;
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    for (const int stream : options.closedStreams)
        (stream == 1 ? si.hStdOutput : si.hStdError) = INVALID_HANDLE_VALUE;
    std::string line = Quote(NativePath(ProgramFor(options)));
    for (const std::string& a : args)
        line += " " + Quote(a);
    PROCESS_INFORMATION pi = {};
    RunResult run;
    // The child inherits the environment as it is at its start.
    const auto setOrClear = [](const char* variable, const std::string& value) {
        SetEnvironmentVariableA(variable, value.empty() ? nullptr : value.c_str());
    };
    setOrClear(kInterruptVariable, options.interruptStep);
    setOrClear(kHoldVariable, options.holdStep);
    setOrClear(kFailVariable, options.failStep);
    setOrClear(kHoldUntilVariable, options.holdUntil);
    const BOOL bStarted = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                         options.folder.empty() ? nullptr : options.folder.c_str(), &si, &pi);
    setOrClear(kInterruptVariable, "");
    setOrClear(kHoldVariable, "");
    setOrClear(kFailVariable, "");
    setOrClear(kHoldUntilVariable, "");
    if (bStarted && options.whileRunning)
        options.whileRunning(reinterpret_cast<intptr_t>(pi.hProcess));
    if (bStarted && !options.holdStep.empty()) {
        const bool bHeld = WaitUntilHeld(errPath, options.holdStep,
                                         [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; });
        EXPECT_TRUE(bHeld) << "the run did not hold at " << options.holdStep;
        if (bHeld)
            options.whileHeld(reinterpret_cast<intptr_t>(pi.hProcess));
        else
            TerminateProcess(pi.hProcess, 1);
    }
    if (bStarted) {
        DWORD nExit = static_cast<DWORD>(-1);
        if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &nExit);
        else
            TerminateProcess(pi.hProcess, 1);
        run.exitCode = static_cast<int>(nExit);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    } else {
        ADD_FAILURE() << "cannot start " << line << ": error " << GetLastError();
    }
    CloseHandle(hIn);
    CloseHandle(hOut);
    CloseHandle(hErr);
    run.out = options.stdoutFile.empty() ? ReadBytes(outPath).value_or("") : "";
    run.err = ReadBytes(errPath).value_or("");
    return run;
}

#else

RunResult RunConvert(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options = {})
{
    const std::string outPath = dir.File("stdout.log");
    const std::string errPath = dir.File("stderr.log");
    // Emptied before the run starts: a hold is told by what this run says.
    telvar_test::WriteBytes(errPath, "");
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = options.stdoutFile.empty() ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                                   : open(options.stdoutFile.c_str(), O_WRONLY | O_APPEND);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (const int stream : options.closedStreams)
            close(stream);
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0)
            _exit(126);
        for (const auto& [variable, value] :
             {std::pair{kInterruptVariable, &options.interruptStep}, std::pair{kHoldVariable, &options.holdStep},
              std::pair{kFailVariable, &options.failStep}, std::pair{kHoldUntilVariable, &options.holdUntil}})
            if (!value->empty())
                setenv(variable, value->c_str(), 1);
        // A signal that dumps core leaves no core file in the test's folders.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
#if defined(TELVAR_FAIL_ALLOCATIONS_LIB)
        if (options.failAllocationsFrom > 0) {
            setenv("LD_PRELOAD", TELVAR_FAIL_ALLOCATIONS_LIB, 1);
            setenv("TELVAR_TEST_FAIL_ALLOCATIONS_FROM", std::to_string(options.failAllocationsFrom).c_str(), 1);
        }
#endif
        if (options.uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.uid)) != 0 ||
                                 setuid(static_cast<uid_t>(options.uid)) != 0))
            _exit(125);
        if (options.fileSizeLimit > 0) {
            const rlim_t size = static_cast<rlim_t>(options.fileSizeLimit);
            const rlimit limit{size, size};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const std::string program = ProgramFor(options);
        if (options.uid >= 0 && access(program.c_str(), X_OK) != 0)
            _exit(kProgramOutOfReach);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (options.inChild)
            options.inChild();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (options.whileRunning)
        options.whileRunning(pid);
    if (!options.holdStep.empty()) {
        const bool bHeld =
            WaitUntilHeld(errPath, options.holdStep, [&] { return waitpid(pid, &status, WNOHANG) == 0; });
        EXPECT_TRUE(bHeld) << "the run did not hold at " << options.holdStep;
        if (bHeld)
            options.whileHeld(pid);
        else
            kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    RunResult run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = options.stdoutFile.empty() ? ReadBytes(outPath).value_or("") : "";
    run.err = ReadBytes(errPath).value_or("");
    return run;
}

#endif

class Cli : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        telvar_test::WriteBytes(path, bytes);
        return path;
    }
    ScratchDir dir;
};

TEST_F(Cli, ConvertsTheExampleJob)
{
    const std::string out = dir.File("job.txt");
    const RunResult run = RunConvert(dir, {kExamples + "/job.raw", kExamples + "/job.xyz", out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Text(run.out), "14 points written to " + out + ", 1 without coordinates\n");
    EXPECT_FILE_BYTES(out, *ReadBytes(kExamples + "/job-expected.txt"));
}

TEST_F(Cli, OrderOptionChoosesTheColumns)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    const char* lines[] = {"P,K,1.000,2.000,3.000\r\n", "P,1.000,2.000,3.000,K\r\n", "P,K,2.000,1.000,3.000\r\n",
                           "P,2.000,1.000,3.000,K\r\n"};
    for (int order = 0; order < kColumnOrderCount; ++order) {
        const std::string out = dir.File("o" + std::to_string(order) + ".txt");
        EXPECT_EQ(RunConvert(dir, {"--order", std::to_string(order), raw, xyz, out}).exitCode, 0);
        EXPECT_FILE_BYTES(out, lines[order]);
    }
}

TEST_F(Cli, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a.raw", "b.xyz"},
        {"a.raw", "b.xyz", "c.txt", "d.txt"},
        {"--order", std::to_string(kColumnOrderCount), "a.raw", "b.xyz", "c.txt"},
        {"--order", "x", "a.raw", "b.xyz", "c.txt"},
        {"--order", "01", "a.raw", "b.xyz", "c.txt"},
        {"a.raw", "b.xyz", "c.txt", "--order"},
        {"--verbose", "a.raw", "b.xyz", "c.txt"},
        {"--utf8", "--codepage", "12345", "a.raw", "b.xyz", "c.txt"},  // no such code page
        {"--utf8", "--codepage", "x", "a.raw", "b.xyz", "c.txt"},
        {"--utf8", "--codepage", "-936", "a.raw", "b.xyz", "c.txt"},
        {"--utf8", "a.raw", "b.xyz", "c.txt", "--codepage"},
        {"--codepage", "936", "a.raw", "b.xyz", "c.txt"},  // a code page only matters with --utf8
    };
    for (const auto& args : cases) {
        const RunResult run = RunConvert(dir, args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        ExpectUsageError(run.err, ::testing::PrintToString(args));
        EXPECT_FALSE(std::filesystem::exists(dir.File("c.txt")));
    }
}

// Options as GNU tools take them: "--order=2", unambiguous abbreviations, options after the
// files, "--" before a file whose name starts with a dash; each problem one line.
TEST_F(Cli, OptionsAreParsedAsGnuToolsParseThem)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K", "SS Q,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    Write("-a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K", "SS Q,1.6,K"}));
    const std::string order2 = "P,K,2.000,1.000,3.000\r\nQ,K,,,\r\n";
    const struct
    {
        std::vector<std::string> args;
        int exitCode;
        std::string bytes;  // of out.txt, when written
        std::string said;   // the first line of standard error, or a line of standard output
    } cases[] = {
        {{"--order=2", "a.raw", "a.xyz", "out.txt"}, 0, order2, ""},
        {{"--ord", "2", "a.raw", "a.xyz", "out.txt"}, 0, order2, ""},
        {{"a.raw", "a.xyz", "out.txt", "--order", "2"}, 0, order2, ""},
        {{"--rep", "a.raw", "a.xyz", "out.txt"}, 0, "P,K,1.000,2.000,3.000\r\nQ,K,,,\r\n",
         "no coordinates: Q (measurement line 3)"},
        {{"--", "-a.raw", "a.xyz", "out.txt"}, 0, "P,K,1.000,2.000,3.000\r\nQ,K,,,\r\n", ""},
        {{"--o", "1", "a.raw", "a.xyz", "out.txt"}, 2, "", "option --o is ambiguous: it may be --order or --out"},
        {{"--report=yes", "a.raw", "a.xyz", "out.txt"}, 2, "", "--report takes no value"},
        {{"a.raw", "a.xyz", "out.txt", "--order"}, 2, "", "--order needs a value"},
        {{"--verbose", "a.raw", "a.xyz", "out.txt"}, 2, "", "unknown option --verbose"},
        {{"-a.raw", "a.xyz", "out.txt"}, 2, "", "unknown option -a"},
    };
    RunOptions here;
    here.folder = dir.Path();
    for (const auto& c : cases) {
        const std::string what = ::testing::PrintToString(c.args);
        std::filesystem::remove(dir.File("out.txt"));
        const RunResult run = RunConvert(dir, c.args, here);
        EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.err;
        EXPECT_EQ(ReadBytes(dir.File("out.txt")).value_or(""), c.bytes) << what;
        if (c.exitCode == 2) {
            ExpectUsageError(run.err, what);
            EXPECT_EQ(Text(run.err).substr(0, Text(run.err).find('\n')), "telvar-convert: " + c.said) << what;
            EXPECT_EQ(run.out, "") << what;
        } else {
            EXPECT_NE(Text(run.out).find(c.said), std::string::npos) << what << ": " << run.out;
        }
    }
}

TEST_F(Cli, VersionAndHelp)
{
    const RunResult version = RunConvert(dir, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(Text(version.out), "telvar-convert " TELVAR_VERSION "\n");

    const RunResult help = RunConvert(dir, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--order", "--report", "--utf8", "--codepage", "--format", "--crs", "EPSG:4548",
                               "ogrinfo -al job.dxf", "--version", "--help", "\"-\""})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << " is not described";
}

// Refused input: exit 1, the message names the file, nothing is written.
TEST_F(Cli, RefusedInputWritesNothing)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    const std::string badRaw = Write("bad.raw", CrLf({"KRT-500 v3.0 ", "SS P,1.6,K"}));
    const std::string badXyz = Write("bad.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3", "Q,1,2"}));
    const std::string missing = dir.File("missing.raw");
    const struct
    {
        std::string raw;
        std::string xyz;
        std::string err;
    } cases[] = {
        {badRaw, xyz, "telvar-convert: " + badRaw + ": File form error!\n"},
        {raw, badXyz, "telvar-convert: " + badXyz + ": File form error at line 3!\n"},
        // The C library's words, on Windows too.
        {missing, xyz, "telvar-convert: " + missing + ": Cannot open the file! (No such file or directory)\n"},
    };
    for (const auto& c : cases) {
        for (const std::string& out : {dir.File("out.txt"), std::string("-")}) {
            const RunResult run = RunConvert(dir, {c.raw, c.xyz, out});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(Text(run.err), c.err);
            EXPECT_EQ(run.out, "") << "standard output of " << out;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
    }
}

// An input file is never replaced, by whatever path the output names it; another existing
// file is.
TEST_F(Cli, OutputThatIsAnInputIsRefused)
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
    EXPECT_EQ(Text(run.err), "telvar-convert: " + raw + ": Cannot open the file! (Permission denied)\n");
#else
    EXPECT_EQ(Text(run.err), "telvar-convert: standard output: The save file is one of the input files!\n");
#endif
    EXPECT_FILE_BYTES(raw, rawBytes);

    const std::string other = Write("sub/measurement.raw", "the previous conversion\r\n");
    EXPECT_EQ(RunConvert(dir, {raw, xyz, other}).exitCode, 0);
    EXPECT_FILE_BYTES(other, CrLf({"A,C,1.000,2.000,3.000", "B,K,4.000,5.000,6.000"}));
}

// The report names each point written without coordinates and each coordinate line that
// no point took, with the lines a text editor shows for them.
TEST_F(Cli, ReportListsPointsWithoutCoordinatesAndUnusedLines)
{
    const std::string gbkPoint = "\xBF\xD8\xD6\xC6\xB5\xE3";  // 控制点
    const std::string gbkOther = "\xB2\xE2\xC1\xBF";          // 测量
    const std::string raw = Write("job.raw", CrLf({
                                                 "KRT-500 v3.0",
                                                 "STN K1,1.5,CTRL",
                                                 "",
                                                 "BKB K2,0,0",
                                                 "SS 101,1.6,TREE",  // line 5: its coordinates come too late
                                                 "OBS HA 1 VA 2 SD 3",
                                                 "SS 102,1.6,",                // line 7: not in the coordinate file
                                                 "BS K2,1.6,",                 // takes the first K2's coordinates
                                                 "SS " + gbkPoint + ",1.6,K",  // line 9
                                                 "SS 104,1.6,",                // line 10: negative X
                                                 "SS 105,1.6,",
                                             }));
    const std::string xyz = Write("job.xyz", CrLf({
                                                 "KRT-500 v3.0K1,1,2,3",  // a point on the header line
                                                 "K2,1,2,3", "",
                                                 "X9,1,2,3",  // line 4: no such point
                                                 "104,-5,2,3",
                                                 "101,1,2,3",  // line 6: too late for point 101
                                                 gbkOther + ",1,2,3", "105,1,2,3",
                                                 "105,7,8,9",  // point 105 again: assigned, not unused
                                             }));
    std::string report;
    for (const std::string& line : std::vector<std::string>{
             "no coordinates: 101 (measurement line 5)",
             "no coordinates: 102 (measurement line 7)",
             "no coordinates: " + gbkPoint + " (measurement line 9)",
             "no coordinates: 104 (measurement line 10)",
             "unused coordinates: X9 (coordinate line 4)",
             "unused coordinates: 101 (coordinate line 6)",
             "unused coordinates: " + gbkOther + " (coordinate line 7)",
         })
        report += line + "\n";
    const std::string out = dir.File("job.txt");
    const RunResult toFile = RunConvert(dir, {"--report", raw, xyz, out});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(Text(toFile.out), "8 points written to " + out + ", 4 without coordinates\n" + report);
    EXPECT_EQ(toFile.err, "");
    EXPECT_FILE_BYTES(out, CrLf({"K1,CTRL,1.000,2.000,3.000", "K2,,1.000,2.000,3.000", "101,TREE,,,", "102,,,,",
                                 "K2,,1.000,2.000,3.000", gbkPoint + ",K,,,", "104,,,,", "105,,7.000,8.000,9.000"}));

    // With the file on standard output, summary and report go to standard error.
    const RunResult toStdout = RunConvert(dir, {"--report", raw, xyz, "-"});
    EXPECT_EQ(toStdout.exitCode, 0);
    EXPECT_EQ(toStdout.out, *ReadBytes(out));
    EXPECT_EQ(Text(toStdout.err), "8 points written to standard output, 4 without coordinates\n" + report);
}

// "-" puts on standard output exactly the bytes the file would hold, CR LF included.
TEST_F(Cli, DashWritesTheFileToStandardOutput)
{
    const std::string out = dir.File("job.txt");
    for (const char* order : {"0", "3"}) {
        const std::vector<std::string> inputs = {"--order", order, kExamples + "/job.raw", kExamples + "/job.xyz"};
        std::vector<std::string> toFile = inputs;
        toFile.push_back(out);
        std::vector<std::string> toStdout = inputs;
        toStdout.push_back("-");
        ASSERT_EQ(RunConvert(dir, toFile).exitCode, 0);
        const RunResult run = RunConvert(dir, toStdout);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, *ReadBytes(out)) << "order " << order;
        EXPECT_EQ(Text(run.err), "14 points written to standard output, 1 without coordinates\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
}

TEST_F(Cli, Utf8ConvertsNamesAndCodes)
{
    const std::string bom = "\xEF\xBB\xBF";
    const struct
    {
        const char* what;
        std::vector<std::string> options;
        std::string name, code;          // in the measurement file
        std::string utf8Name, utf8Code;  // written
    } cases[] = {
        {"GBK, the default",
         {},
         "\xBF\xD8\xD6\xC6\xB5\xE3",
         "\xB7\xBF\xBD\xC7",
         "\xE6\x8E\xA7\xE5\x88\xB6\xE7\x82\xB9",
         "\xE6\x88\xBF\xE8\xA7\x92"},
        {"GBK named", {"--codepage", "936"}, "\xB2\xE2\xC1\xBF", "P", "\xE6\xB5\x8B\xE9\x87\x8F", "P"},
        {"Latin-1 text in code page 1252",
         {"--codepage", "1252"},
         "Caf\xE9",
         "\xDC"
         "ber",
         "Caf\xC3\xA9",
         "\xC3\x9C"
         "ber"},
    };
    for (const auto& c : cases) {
        const std::string raw = Write("u.raw", CrLf({"KRT-500 v3.0", "SS " + c.name + ",1.6," + c.code, "SS Q,1,"}));
        const std::string xyz = Write("u.xyz", CrLf({"KRT-500 v3.0", c.name + ",1,2,3"}));
        std::vector<std::string> args = {"--utf8"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {raw, xyz, "-"});
        const RunResult run = RunConvert(dir, args);
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, bom + CrLf({c.utf8Name + "," + c.utf8Code + ",1.000,2.000,3.000", "Q,,,,"})) << c.what;
    }

    // Text that is not GBK refuses the job and names its line; nothing is written.
    const std::string raw = Write("bad.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K", "", "SS Q\xB2,1.6,K"}));
    const std::string xyz = Write("bad.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    for (const std::string& out : {dir.File("out.txt"), std::string("-")}) {
        const RunResult run = RunConvert(dir, {"--utf8", raw, xyz, out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Text(run.err), "telvar-convert: " + raw + ": Text at line 4 is not valid in code page 936!\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
    // Without --utf8 the same bytes are copied as they stand.
    EXPECT_EQ(RunConvert(dir, {raw, xyz, "-"}).out, CrLf({"P,K,1.000,2.000,3.000", "Q\xB2,K,,,"}));
}

TEST_F(Cli, FailedWriteLeavesTheExistingFileUntouched)
{
    // Enough points that the output is larger than the file-size limit below.
    std::string raw = "KRT-500 v3.0\r\n";
    std::string xyz = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 500; ++i) {
        raw += "SS P" + std::to_string(i) + ",1.6,CODE\r\n";
        xyz += "P" + std::to_string(i) + ",3512045.318,502316.774,48.215\r\n";
    }
    const std::string rawPath = Write("big.raw", raw);
    const std::string xyzPath = Write("big.xyz", xyz);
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
TEST_F(Cli, InterruptedRunLeavesTheOldOrTheNewFileAndNothingElse)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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

TEST_F(Cli, CodePagesThatChangeAsciiAreUsageErrors)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    // EBCDIC, UTF-16 and UTF-32 in both byte orders, UTF-7.
    for (const char* codePage : {"37", "500", "1026", "1200", "1201", "12000", "12001", "65000"}) {
        const RunResult run = RunConvert(dir, {"--utf8", "--codepage", codePage, raw, xyz, "-"});
        EXPECT_EQ(run.exitCode, 2) << codePage << ": " << run.out;
        EXPECT_EQ(run.out, "") << codePage;
    }
    for (const char* codePage : {"936", "1252", "65001"})
        EXPECT_EQ(RunConvert(dir, {"--utf8", "--codepage", codePage, raw, xyz, "-"}).exitCode, 0) << codePage;
}

// Relative and bare output names replace an existing file as a whole path does.
TEST_F(Cli, RelativeOutputNamesReplaceExistingFiles)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, FailedStepOfTheReplaceChangesNothing)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, KillDuringTheReplaceLeavesTheOldOrTheNewFile)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, OutputKeepsWhatStandsAtThePathOnWindows)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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

std::string KindOf(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "missing";
    if (S_ISLNK(info.st_mode))
        return "link";
    if (S_ISREG(info.st_mode))
        return "file";
    if (S_ISDIR(info.st_mode))
        return "folder";
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    if (S_ISCHR(info.st_mode))
        return "character device";
    return "other";
}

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

constexpr uid_t kNobody = 65534;

// Each kind of thing that can stand at the output path, and what it is afterwards.
TEST_F(Cli, OutputKeepsWhatStandsAtThePath)
{
    const bool bRoot = geteuid() == 0;
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, NamedPipeIsWrittenTo)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, FolderThatTheUserMayNotWriteIsRefusedWithTheReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, LostStandardOutputIsAFailure)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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

// What a run as user nobody needs: a copy of the program where that user reaches it (the
// build's folder may be closed to others). nullopt when the scratch folder is out of reach.
std::optional<RunOptions> AsNobody(const ScratchDir& dir)
{
    if (geteuid() != 0)
        return std::nullopt;
    chmod(dir.Path().c_str(), 0755);
    const std::string program = dir.File("telvar-convert");
    for (const auto& [from, to] : {std::pair{TELVAR_CONVERT, program}, std::pair{TELVAR_CONVERT_FAULTS, program + "-faults"}}) {
        if (!std::filesystem::exists(to)) {
            std::filesystem::copy_file(from, to);
            std::filesystem::permissions(to, std::filesystem::perms(0755));
        }
    }
    RunOptions options;
    options.uid = static_cast<int>(kNobody);
    options.program = program;
    if (RunConvert(dir, {"--version"}, options).exitCode != 0)
        return std::nullopt;
    return options;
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

std::vector<std::string> TemporariesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".telvar-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

// Names of open descriptors are those descriptors: written to as they are, never
// resolved to the file open there and replaced.
TEST_F(Cli, DescriptorNamesAreWrittenToTheirDescriptors)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, KernelResolvesTheOutputPath)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, TemporaryIsPrivateFromItsFirstMoment)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, WhatTheOldFileCarriesStaysWithIt)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, SetIdBitsAndCapabilitiesAreNeverCarried)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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

// The write in place (user nobody's file in root's folder) against every failure a program
// can see: an ending signal at each of its steps waits until the new text is on disk; a
// file-size limit or a disk without room for either text refuses it before the first byte
// changes; another writer cannot take the room the new text needs once it has begun.
TEST_F(Cli, InPlaceWriteKeepsOneWholeTextAgainstSignalsLimitsAndFullDisks)
{
    const std::optional<RunOptions> nobody = AsNobody(dir);
    if (!nobody)
        GTEST_SKIP() << "needs root and a folder that user nobody reaches";
    std::string rawText = "KRT-500 v3.0\r\n";
    std::string xyzText = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 500; ++i) {
        rawText += "SS P" + std::to_string(i) + ",1.6,CODE\r\n";
        xyzText += "P" + std::to_string(i) + ",3512045.318,502316.774,48.215\r\n";
    }
    const std::string raw = Write("big.raw", rawText);
    const std::string xyz = Write("big.xyz", xyzText);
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

    // Each ending signal at each step: held until the new text is on disk, then the run ends
    // by it. The hold ends once the test has signalled (the file `go` appears).
    const std::string go = work.File("go");
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                             SIGPIPE}) {
        for (const char* step : {"written", "truncated", "flushed"}) {
            for (const std::string& old : {shortOld, longOld}) {
                const std::string what = std::string(strsignal(signal)) + " at " + step + ", old " +
                                         std::to_string(old.size()) + " bytes";
                oldFile(out, old);
                std::filesystem::remove(go);
                RunOptions held = *nobody;
                held.holdStep = step;
                held.holdUntil = go;
                held.whileHeld = [&](intptr_t pid) {
                    kill(static_cast<pid_t>(pid), signal);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    telvar_test::WriteBytes(go, "");
                };
                const RunResult run = RunConvert(dir, {raw, xyz, out}, held);
                EXPECT_EQ(run.exitCode, 128 + signal) << what << ": " << run.err;
                EXPECT_FILE_BYTES(out, newText);
                EXPECT_EQ(work.Names(), (std::vector<std::string>{"go", "out.txt"})) << what;
            }
        }
    }
    std::filesystem::remove(go);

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

// A path of 4,076 to 4,095 bytes leaves no room for a temporary's whole path; the
// temporary is made in the folder itself.
TEST_F(Cli, LongestPathsAreWritten)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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

// Every signal that ends the process removes the temporary first, and the process then
// ends by that signal; a signal ignored at the start stays ignored.
TEST_F(Cli, EveryEndingSignalRemovesTheTemporary)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    ScratchDir work;
    const std::string out = work.File("out.txt");
    for (const int signal :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE}) {
        for (const char* step : {"written", "flushed"}) {
            telvar_test::WriteBytes(out, "old\r\n");
            RunOptions held;
            held.holdStep = step;
            held.whileHeld = [&](intptr_t pid) { kill(static_cast<pid_t>(pid), signal); };
            const RunResult run = RunConvert(dir, {raw, xyz, out}, held);
            EXPECT_EQ(run.exitCode, 128 + signal) << strsignal(signal) << " at " << step;
            EXPECT_FILE_BYTES(out, "old\r\n");
            EXPECT_EQ(work.Names(), std::vector<std::string>{"out.txt"}) << strsignal(signal) << " at " << step;
        }
    }
    // Started with SIGHUP ignored (nohup): the run goes on past it.
    telvar_test::WriteBytes(out, "old\r\n");
    RunOptions nohup;
    nohup.holdStep = "flushed";
    nohup.inChild = [] { std::signal(SIGHUP, SIG_IGN); };
    nohup.whileHeld = [&](intptr_t pid) {
        kill(static_cast<pid_t>(pid), SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        EXPECT_EQ(waitpid(static_cast<pid_t>(pid), &status, WNOHANG), 0) << "SIGHUP ended the run";
        kill(static_cast<pid_t>(pid), SIGTERM);
    };
    EXPECT_EQ(RunConvert(dir, {raw, xyz, out}, nohup).exitCode, 128 + SIGTERM);
    EXPECT_EQ(work.Names(), std::vector<std::string>{"out.txt"});
}

// A read that fails after the open gives the system's reason: a folder opens on POSIX, and
// reading it fails.
TEST_F(Cli, ReadFailureGivesTheSystemsReason)
{
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    const std::string folder = dir.File("folder.raw");
    std::filesystem::create_directory(folder);
    const RunResult run = RunConvert(dir, {folder, xyz, dir.File("out.txt")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "telvar-convert: " + folder + ": Cannot open the file! (Is a directory)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
}

#if defined(TELVAR_FAIL_ALLOCATIONS_LIB)
// Memory that runs out is a message naming the file at hand, with exit status 1, and nothing
// is written: the measurement file's line buffer (64 KiB), the coordinate load's pending
// table (about 120 KB), the report's list of unused lines and the output text (a large
// job, a few MB).
TEST_F(Cli, OutOfMemoryNamesTheFileAndWritesNothing)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
        // Above the converter's own 104 KB, below the coordinate load's table of 120 KB.
        {{raw, xyz, out}, 110000, xyz},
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

// --batch: every job of a folder.

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
    Write("jobs/e.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    AddJob("jobs", "f", {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
    const std::string readOnly = Write("jobs/f.txt", previous);
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
#else
    chmod(readOnly.c_str(), 0444);
#endif
    // Neither a job nor reported: a coordinate file alone, a folder, other files.
    Write("jobs/g.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    std::filesystem::create_directory(dir.File("jobs/h.raw"));
    Write("jobs/h.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
        {"a job named as another but for letter case", true, [&] { job("G.raw", "G.xyz", "G"); }, written("G.txt"),
         ""},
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
        {"a job named as another but for letter case", true, [&] { job("g.raw", "g.xyz", "g"); }, written("g.txt"),
         ""},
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
                const char point = name == "i.txt"                  ? 'H'
                                   : name == "g.txt" || name == "G.txt" ? name[0]
                                                                        : static_cast<char>(std::toupper(
                                                                              static_cast<unsigned char>(name[0])));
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

TEST_F(Batch, UsageErrorsExitWithTwo)
{
    AddJob("jobs", "a", {"KRT-500 v3.0", "SS P,1.6,K"}, {"KRT-500 v3.0", "P,1,2,3"});
    const std::string folder = dir.File("jobs");
    const std::vector<std::vector<std::string>> cases = {
        {"--batch"},
        {"--batch", ""},
        {"--batch", folder, "a.raw", "a.xyz", "a.txt"},
        {"--batch", folder, "--jobs", "0"},
        {"--batch", folder, "--jobs", "x"},
        {"--batch", folder, "--jobs", "257"},
        {"--batch", folder, "--jobs"},
        {"--batch", folder, "--out"},
        {"--out", folder, folder + "/a.raw", folder + "/a.xyz", folder + "/a.txt"},
        {"--jobs", "2", folder + "/a.raw", folder + "/a.xyz", folder + "/a.txt"},
        {"--batch", folder, "--codepage", "936"},
        {"--batch", folder, "--utf8", "--codepage", "37"},
    };
    for (const auto& args : cases) {
        const RunResult run = RunConvert(dir, args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        ExpectUsageError(run.err, ::testing::PrintToString(args));
        EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"a.raw", "a.xyz"})) << ::testing::PrintToString(args);
    }
    const RunResult help = RunConvert(dir, {"--help"});
    for (const char* option : {"--batch", "--out", "--jobs"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << " is not described";
}

// What the run says when Ctrl+C has stopped it from starting more jobs (a line).
const std::string kStopNotice =
    "telvar-convert: interrupted: no other job starts, the ones under way finish (Ctrl+C again ends them at once)";

// How many temporary files of saves are in a folder.
size_t TemporaryFilesIn(const std::string& folder)
{
    const std::vector<std::string> names = NamesIn(folder);
    return static_cast<size_t>(std::count_if(names.begin(), names.end(),
                                             [](const std::string& name) { return name.rfind(".telvar-", 0) == 0; }));
}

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

#ifdef _WIN32
constexpr int kEndedByCtrlC = static_cast<int>(0xC000013A);  // STATUS_CONTROL_C_EXIT

BOOL WINAPI LetCtrlCPass(DWORD)
{
    return TRUE;
}

// The runs of the test share a console of the test's own, made before they start, where a
// Ctrl+C reaches them and the test, which lets it pass.
void UseOwnConsole()
{
    static const bool bOwnConsole = [] {
        FreeConsole();
        return AllocConsole() && SetConsoleCtrlHandler(LetCtrlCPass, TRUE);
    }();
    ASSERT_TRUE(bOwnConsole) << "no console: error " << GetLastError();
}

// Ctrl+C as the user presses it in the console of the run.
void PressCtrlC(intptr_t)
{
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
}

bool UnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// The keys that interrupt a run, each as a console event: Ctrl+C, and Ctrl+Break where the
// system can send it (Wine refuses to generate it, with error 6).
std::vector<std::pair<const char*, std::function<void(intptr_t)>>> InterruptKeys()
{
    std::vector<std::pair<const char*, std::function<void(intptr_t)>>> keys = {{"Ctrl+C", PressCtrlC}};
    if (UnderWine()) {
        std::printf("Ctrl+Break is not tested: Wine cannot generate it\n");
        return keys;
    }
    keys.emplace_back("Ctrl+Break", [](intptr_t) {
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) << "error " << GetLastError();
    });
    return keys;
}
#else
constexpr int kEndedByCtrlC = 128 + SIGINT;

void UseOwnConsole() {}

void PressCtrlC(intptr_t pid)
{
    kill(static_cast<pid_t>(pid), SIGINT);
}

std::vector<std::pair<const char*, std::function<void(intptr_t)>>> InterruptKeys()
{
    return {{"Ctrl+C", PressCtrlC}};
}
#endif

// Ctrl+C or Ctrl+Break during a single job, at each step of its save: the run ends with
// the interrupt's status (Windows: STATUS_CONTROL_C_EXIT, also under Wine), the old file is
// as it was and no temporary file is left.
TEST_F(Cli, InterruptKeysEndASingleJobWithTheirStatusAfterTheCleanup)
{
    UseOwnConsole();
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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

// The system's words for an error, as the program gives them.
std::string SystemReason(DWORD error)
{
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = n && text ? std::string(text, n) : std::string();
    LocalFree(text);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

// A file that another program has open (as an editor or a spreadsheet holds it) is not
// replaced, and the message says that it is in use: Windows refuses the replace with the
// words it has for a file that the user may not change, which the read-only file gets.
TEST_F(Cli, AnOutputInUseByAnotherProgramIsToldFromAReadOnlyOne)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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
TEST_F(Cli, OutputPathsUpToTheSystemsLimitAreWritten)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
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

#ifndef _WIN32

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

// The formats for the next program, from the example job: the bytes of each file, the same
// on every system (the Windows builds run this under Wine), to a file and to standard output.
// The text file is the example's expected one, byte for byte.
TEST_F(Cli, EachFormatWritesTheSameBytesEverywhere)
{
    const std::string formats = NativePath(TELVAR_FORMATS_DIR);
    const struct
    {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{}, kExamples + "/job-expected.txt"},
        {{"--format", "txt"}, kExamples + "/job-expected.txt"},
        {{"--format", "dxf"}, formats + "/job.dxf"},
        {{"--format", "dxf", "--codepage", "936"}, formats + "/job.dxf"},
        {{"--format", "geojson", "--crs", "EPSG:4548"}, formats + "/job.geojson"},
        {{"--format", "kml", "--crs", "epsg:4548"}, formats + "/job.kml"},
    };
    for (const auto& c : cases) {
        const std::string what = ::testing::PrintToString(c.options);
        const std::string expected = ReadBytes(c.expected).value_or("<none>");
        for (const std::string& out : {dir.File("job.out"), std::string("-")}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {kExamples + "/job.raw", kExamples + "/job.xyz", out});
            const RunResult run = RunConvert(dir, args);
            EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
            if (out == "-") {
                EXPECT_EQ(run.out, expected) << what;
                EXPECT_EQ(Text(run.err), "14 points written to standard output, 1 without coordinates\n") << what;
            } else {
                EXPECT_EQ(ReadBytes(out).value_or("<none>"), expected) << what;
                EXPECT_EQ(Text(run.out), "14 points written to " + out + ", 1 without coordinates\n") << what;
            }
        }

        // --batch writes NAME with the format's extension, the same bytes.
        std::filesystem::create_directories(dir.File("jobs"));
        std::filesystem::copy_file(kExamples + "/job.raw", dir.File("jobs/job.raw"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(kExamples + "/job.xyz", dir.File("jobs/job.xyz"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--batch", "jobs"});
        RunOptions inDir;
        inDir.folder = dir.Path();
        const RunResult run = RunConvert(dir, args, inDir);
        EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
        const std::string extension = c.expected.substr(c.expected.rfind('.'));
        EXPECT_EQ(ReadBytes(dir.File("jobs/job" + extension)).value_or("<none>"), expected) << what;
        EXPECT_NE(Text(run.out).find("1 jobs: 1 written, 0 refused\n"), std::string::npos) << what << run.out;
        std::filesystem::remove(dir.File("jobs/job" + extension));
    }
}

TEST_F(Cli, FormatAndCrsUsageErrors)
{
    const struct
    {
        std::vector<std::string> options;
        const char* said;  // a part of the message
    } cases[] = {
        {{"--format", "csv"}, "--format takes txt, dxf, geojson or kml"},
        {{"--format", "DXF"}, "--format takes txt, dxf, geojson or kml"},
        {{"--format", "geojson"}, "--format geojson needs the job's coordinate system: --crs EPSG:N"},
        {{"--format", "kml"}, "EPSG:4491 to 4554 (CGCS2000 Gauss-Kruger zones)"},
        {{"--format", "geojson", "--crs", "EPSG:4490"}, "--crs EPSG:4490 is not supported; it takes EPSG:4491 to 4554"},
        {{"--format", "kml", "--crs", "EPSG:32661"}, "32601 to 32660 and 32701 to 32760"},
        {{"--format", "kml", "--crs", "EPSG:4326"}, "--crs EPSG:4326 is not supported"},
        {{"--crs", "EPSG:4491"}, "--crs goes with --format geojson or kml"},
        {{"--format", "dxf", "--crs", "EPSG:4491"}, "--crs goes with --format geojson or kml"},
        {{"--format", "dxf", "--utf8"}, "--utf8 goes with --format txt"},
        {{"--format", "geojson", "--crs", "EPSG:4491", "--utf8"}, "--utf8 goes with --format txt"},
        {{"--format", "kml", "--crs", "EPSG:4491", "--order", "1"}, "--order goes with --format txt"},
        {{"--format", "dxf", "--codepage", "65001"}, "code page 65001 cannot be named in a DXF file"},
        {{"--format", "geojson", "--crs", "EPSG:4491", "--codepage", "12345"}, "code page 12345 is not known"},
        {{"--format", "txt", "--codepage", "936"}, "--codepage goes with --utf8 or --format dxf, geojson or kml"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {kExamples + "/job.raw", kExamples + "/job.xyz", dir.File("c.out")});
        const RunResult run = RunConvert(dir, args);
        const std::string what = ::testing::PrintToString(c.options);
        EXPECT_EQ(run.exitCode, 2) << what;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << what << ": " << run.err;
        ExpectUsageError(run.err, what);
        EXPECT_FALSE(std::filesystem::exists(dir.File("c.out"))) << what;
    }
}

// Every format is written by the one careful save: an input is never replaced; a failed or
// interrupted replace leaves the old file and nothing beside it; a bare name in the current
// folder is written as a whole path is; text that is not GBK refuses GeoJSON and KML (which
// are UTF-8), a point outside the zone refuses them too, each naming the measurement line.
TEST_F(Cli, EveryFormatKeepsTheSavePromises)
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
    const struct
    {
        std::vector<std::string> options;
        const char* extension;
        bool bUtf8;  // refuses the text that is not GBK; places points in a zone
    } formats[] = {
        {{}, ".txt", false},
        {{"--format", "dxf"}, ".dxf", false},
        {{"--format", "geojson", "--crs", "EPSG:4548"}, ".geojson", true},
        {{"--format", "kml", "--crs", "EPSG:4548"}, ".kml", true},
    };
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
        if (!f.bUtf8) {
            EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_EQ(Text(run.err), "telvar-convert: " + raw + ": Text at line 3 is not valid in code page 936!\n")
            << what;
        EXPECT_FILE_BYTES(out, previous);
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
