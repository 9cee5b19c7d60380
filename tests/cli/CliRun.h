// The command-line converter run as a separate process, as a user runs it: on Linux with
// fork and exec, on Windows (under Wine in the test run) with CreateProcessA. Besides the
// run itself: the checks its output is held to, the inputs the suite shares, and the table
// runner for the cases that are arguments in and bytes, messages and exit status out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

#include "NativePath.h"
#include "TestSupport.h"

namespace telvar_test {

inline const std::string kExamples = NativePath(TELVAR_EXAMPLES);

struct RunResult
{
    int exitCode = -1;
    std::string out;  // the bytes of standard output
    std::string err;
};

struct RunOptions
{
    std::string folder;         // the current folder of the run; empty: the test's own
    std::string stdinFile;      // standard input read from this file; empty: the test's (POSIX), NUL (Windows)
    std::string stdoutFile;     // standard output appended to this file instead of captured
    long fileSizeLimit = 0;     // > 0: caps the size of any file written (POSIX), with SIGXFSZ as the shell leaves it
    std::string interruptStep;  // the step of the file replace at which the run is interrupted
    int uid = -1;               // >= 0: the run is of this user and group (POSIX, as root)
    std::string program;        // the converter to run; empty: the one built
    std::string failStep;       // the step of the file replace that fails as if refused
    std::string faultStep;      // the step at which the run faults by itself (POSIX), with
    int faultSignal = 0;        // the signal of that fault (SIGSEGV, SIGABRT...)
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
    long failAllocationsFrom = 0;    // > 0: allocations of this many bytes or more fail (POSIX, glibc)
    std::vector<int> closedStreams;  // standard streams (1, 2) the run starts without, as after `>&-`
};

// The exit status of a run as another user who cannot reach the program (POSIX).
constexpr int kProgramOutOfReach = 124;

// Runs the converter with `args`; its standard output and error go through files in `dir`
// (stdout.log, stderr.log).
RunResult RunConvert(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options = {});

// Lines as the program writes them in text mode, with LF: on Windows the C library writes
// CR LF for them.
std::string Text(std::string bytes);

// A usage error as GNU tools print one: a line naming the problem, then where help is.
void ExpectUsageError(const std::string& err, const std::string& what);

// Expects the message `message` followed by the system's reason for the failure: on POSIX
// exactly `posixReason`; on Windows, whose words depend on the system's language, any.
void ExpectMessageWithReason(const std::string& err, const std::string& message, const std::string& posixReason);

#ifdef _WIN32
// The system's words for an error, in its language, as the program gives them.
inline std::string SystemReason(DWORD error)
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

constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

// How many temporary files of saves are in a folder.
size_t TemporaryFilesIn(const std::string& folder);

// Ctrl+C and the other keys that interrupt a run, and the exit status they leave.
#ifdef _WIN32
constexpr int kEndedByCtrlC = static_cast<int>(0xC000013A);  // STATUS_CONTROL_C_EXIT
#else
constexpr int kEndedByCtrlC = 128 + SIGINT;
#endif
// The runs of the test share a console of the test's own (Windows), where a Ctrl+C reaches
// them and the test, which lets it pass.
void UseOwnConsole();
// Ctrl+C as the user presses it in the console of the run (POSIX: SIGINT to `process`).
void PressCtrlC(intptr_t process);
// The keys that interrupt a run: Ctrl+C, and Ctrl+Break where the system can send it.
std::vector<std::pair<const char*, std::function<void(intptr_t)>>> InterruptKeys();

#ifndef _WIN32
constexpr uid_t kNobody = 65534;

// What kind of file stands at the path, not following a link: "file", "link", "missing"...
std::string KindOf(const std::string& path);

// The temporaries of saves in a folder, as paths.
std::vector<std::string> TemporariesIn(const std::string& folder);

// What a run as user nobody needs: a copy of the program where that user reaches it (the
// build's folder may be closed to others). nullopt when the scratch folder is out of reach.
std::optional<RunOptions> AsNobody(const ScratchDir& dir);
#endif

// What a standard stream of a case must hold.
struct Said
{
    enum class How {
        kAnything,
        kBytes,              // exactly these bytes
        kLines,              // these lines, as the program writes them in text mode
        kHolding,            // each of these texts, as lines in text mode
        kUsageError,         // a usage error whose first line is "telvar-convert: " and this line
        kUsageErrorHolding,  // a usage error whose first line holds this text
    };
    How how = How::kAnything;
    std::vector<std::string> texts;
};

inline Said Bytes(std::string bytes)
{
    return {Said::How::kBytes, {std::move(bytes)}};
}
inline Said Lines(std::string lines)
{
    return {Said::How::kLines, {std::move(lines)}};
}
inline Said Holding(std::vector<std::string> texts)
{
    return {Said::How::kHolding, std::move(texts)};
}
inline Said UsageError(std::string line)
{
    return {Said::How::kUsageError, {std::move(line)}};
}
// For the messages whose words differ between systems (the code pages each one knows).
inline Said UsageErrorHolding(std::string part)
{
    return {Said::How::kUsageErrorHolding, {std::move(part)}};
}

// One run of the converter and what it must leave. In the arguments and in every expected
// text, "{work}" stands for the case's own folder, which is the run's current folder. A case
// that fails (a non-zero exit status) must leave its folder as it was: no file written, none
// removed.
struct CliCase
{
    explicit CliCase(std::string what) : m_strWhat(std::move(what)) {}

    CliCase& Args(std::vector<std::string> args)
    {
        m_args = std::move(args);
        return *this;
    }
    // Files of the shared set (Cli::SetUpTestSuite) put into the case's folder, by the name
    // there; the file of the shared set is the one of the last part of the name.
    CliCase& Inputs(std::vector<std::string> names)
    {
        m_inputs = std::move(names);
        return *this;
    }
    // A file of its own, written into the case's folder (as user nobody, that user's).
    CliCase& File(std::string name, std::string bytes)
    {
        m_files.emplace_back(std::move(name), std::move(bytes));
        return *this;
    }
    CliCase& Folder(std::string name)
    {
        m_folders.push_back(std::move(name));
        return *this;
    }
    // Standard input read from this file of the case's folder (by default the test's own on
    // POSIX, the null device on Windows).
    CliCase& Stdin(std::string name)
    {
        m_strStdin = std::move(name);
        return *this;
    }
    CliCase& Exit(int exitCode)
    {
        m_nExitCode = exitCode;
        return *this;
    }
    CliCase& Out(Said said)
    {
        m_out = std::move(said);
        return *this;
    }
    CliCase& Err(Said said)
    {
        m_err = std::move(said);
        return *this;
    }
    // A usage error: exit status 2, nothing on standard output, this line on standard error.
    CliCase& Usage(std::string line) { return Exit(2).Out(Bytes("")).Err(UsageError(std::move(line))); }
    // A file the run writes, with its bytes.
    CliCase& Writes(std::string name, std::string bytes)
    {
        m_written.emplace_back(std::move(name), std::move(bytes));
        return *this;
    }
    // A file that must not exist after the run.
    CliCase& NoFile(std::string name)
    {
        m_absent.push_back(std::move(name));
        return *this;
    }

    std::string m_strWhat;
    std::vector<std::string> m_args;
    std::vector<std::string> m_inputs;
    std::vector<std::pair<std::string, std::string>> m_files;
    std::vector<std::string> m_folders;
    std::string m_strStdin;
    int m_nExitCode = 0;
    Said m_out;
    Said m_err;
    std::vector<std::pair<std::string, std::string>> m_written;
    std::vector<std::string> m_absent;
};

// A test of the command-line converter, in a scratch folder of its own; the inputs that the
// tables share are written once for the suite.
class Cli : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    // Runs each case in a fresh folder of its own and checks what it must leave; a failure
    // names the case. Run as root on POSIX, each case runs again as user nobody, in a folder
    // of that user's.
    static void RunCases(const std::vector<CliCase>& cases);

    ScratchDir dir;

private:
    static void RunCase(const CliCase& c, const RunOptions& user, const ScratchDir& logs);

    static ScratchDir* s_pInputs;
};

}  // namespace telvar_test
