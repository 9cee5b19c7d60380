// Running the converter as a user runs it, the checks of what it prints, and the table
// runner of the cases.
#include "CliRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace telvar_test {
namespace {

constexpr const char* kInterruptVariable = "TELVAR_CONVERT_TEST_INTERRUPT_AT";
constexpr const char* kHoldVariable = "TELVAR_CONVERT_TEST_HOLD_AT";
constexpr const char* kFailVariable = "TELVAR_CONVERT_TEST_FAIL_AT";
constexpr const char* kHoldUntilVariable = "TELVAR_CONVERT_TEST_HOLD_UNTIL";

// The converter a run starts: the shipped one, or its test build (tests/faults) where the run
// asks for a fault at a step of the save.
std::string ProgramFor(const RunOptions& options)
{
    const bool bFaults = !options.interruptStep.empty() || !options.holdStep.empty() || !options.failStep.empty() ||
                         !options.faultStep.empty();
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

BOOL WINAPI LetCtrlCPass(DWORD)
{
    return TRUE;
}

bool UnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

#endif

}  // namespace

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

RunResult RunConvert(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options)
{
    const std::string outPath = dir.File("stdout.log");
    const std::string errPath = dir.File("stderr.log");
    HANDLE hIn = OpenInheritable(options.stdinFile.empty() ? "NUL" : options.stdinFile, GENERIC_READ, OPEN_EXISTING);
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

RunResult RunConvert(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options)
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
        if (!options.stdinFile.empty())
            dup2(open(options.stdinFile.c_str(), O_RDONLY), 0);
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
        if (!options.faultStep.empty()) {
            setenv("TELVAR_CONVERT_TEST_FAULT_AT", options.faultStep.c_str(), 1);
            setenv("TELVAR_CONVERT_TEST_FAULT_SIGNAL", std::to_string(options.faultSignal).c_str(), 1);
        }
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

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// How many temporary files of saves are in a folder.
size_t TemporaryFilesIn(const std::string& folder)
{
    const std::vector<std::string> names = NamesIn(folder);
    return static_cast<size_t>(std::count_if(names.begin(), names.end(),
                                             [](const std::string& name) { return name.rfind(".telvar-", 0) == 0; }));
}

#ifdef _WIN32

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

#ifndef _WIN32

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

std::vector<std::string> TemporariesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".telvar-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

// What a run as user nobody needs: a copy of the program where that user reaches it (the
// build's folder may be closed to others). nullopt when the scratch folder is out of reach.
std::optional<RunOptions> AsNobody(const ScratchDir& dir)
{
    if (geteuid() != 0)
        return std::nullopt;
    chmod(dir.Path().c_str(), 0755);
    const std::string program = dir.File("telvar-convert");
    for (const auto& [from, to] :
         {std::pair{TELVAR_CONVERT, program}, std::pair{TELVAR_CONVERT_FAULTS, program + "-faults"}}) {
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

#endif

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A case's text with its folders put in: "{work}/" ends with the system's separator, as a
// path the user types does.
std::string Expand(std::string text, const ScratchDir& work)
{
    ReplaceAll(text, "{work}/", work.File(""));
    ReplaceAll(text, "{work}", work.Path());
    return text;
}

// Every name under a folder, with its path from there, sorted.
std::vector<std::string> Tree(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

void ExpectSaid(const Said& said, const std::string& bytes, const ScratchDir& work, const char* stream)
{
    const std::string text = Text(bytes);
    const std::string firstLine = text.substr(0, text.find('\n') + 1);
    for (const std::string& expected : said.texts) {
        const std::string what = Expand(expected, work);
        switch (said.how) {
        case Said::How::kAnything:
            break;
        case Said::How::kBytes:
            EXPECT_EQ(bytes, what) << stream;
            break;
        case Said::How::kLines:
            EXPECT_EQ(text, what) << stream;
            break;
        case Said::How::kHolding:
            EXPECT_NE(text.find(what), std::string::npos) << stream << " holds no \"" << what << "\": " << bytes;
            break;
        case Said::How::kUsageError:
            ExpectUsageError(bytes, stream);
            EXPECT_EQ(firstLine, "telvar-convert: " + what + "\n") << stream;
            break;
        case Said::How::kUsageErrorHolding:
            ExpectUsageError(bytes, stream);
            EXPECT_NE(firstLine.find(what), std::string::npos) << stream << " holds no \"" << what << "\": " << bytes;
            break;
        }
    }
}

}  // namespace

ScratchDir* Cli::s_pInputs = nullptr;

// The inputs the tables share, each written once; a case names those it needs.
void Cli::SetUpTestSuite()
{
    if (s_pInputs)
        return;
    s_pInputs = new ScratchDir;
    const auto write = [](const std::string& name, const std::string& bytes) {
        WriteBytes(s_pInputs->File(name), bytes);
    };
    write("a.raw", OnePointRaw());
    write("a.xyz", OnePointXyz());
    // Two points, the second without coordinates in a.xyz; also under a name that starts
    // with a dash.
    write("pq.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K", "SS Q,1.6,K"}));
    write("-pq.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K", "SS Q,1.6,K"}));
    // A header with a blank after it; a coordinate line of two numbers.
    write("bad.raw", CrLf({"KRT-500 v3.0 ", "SS P,1.6,K"}));
    write("bad.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3", "Q,1,2"}));
    // A name whose last byte starts a GBK character that the line's end cuts.
    write("not-gbk.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K", "", "SS Q\xB2,1.6,K"}));
    // Every way a point goes without coordinates and a coordinate line unused.
    const std::string gbkPoint = "\xBF\xD8\xD6\xC6\xB5\xE3";  // 控制点
    const std::string gbkOther = "\xB2\xE2\xC1\xBF";          // 测量
    write("report.raw", CrLf({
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
    write("report.xyz", CrLf({
                            "KRT-500 v3.0K1,1,2,3",  // a point on the header line
                            "K2,1,2,3", "",
                            "X9,1,2,3",  // line 4: no such point
                            "104,-5,2,3",
                            "101,1,2,3",  // line 6: too late for point 101
                            gbkOther + ",1,2,3", "105,1,2,3",
                            "105,7,8,9",  // point 105 again: assigned, not unused
                        }));
    for (const char* name : {"job.raw", "job.xyz"})
        std::filesystem::copy_file(kExamples + "/" + name, s_pInputs->File(name));
}

void Cli::TearDownTestSuite()
{
    delete s_pInputs;
    s_pInputs = nullptr;
}

void Cli::RunCase(const CliCase& c, const RunOptions& user, const ScratchDir& logs)
{
    ScratchDir work;
    std::vector<std::string> args;
    for (const std::string& arg : c.m_args)
        args.push_back(Expand(arg, work));
    SCOPED_TRACE(c.m_strWhat + (user.uid >= 0 ? " (as user nobody): " : ": ") + ::testing::PrintToString(args));
    const auto place = [&](const std::string& name) {
        const std::string path = work.File(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    };
    for (const std::string& name : c.m_inputs)
        std::filesystem::copy_file(s_pInputs->File(std::filesystem::path(name).filename().string()), place(name));
    for (const auto& [name, bytes] : c.m_files)
        WriteBytes(place(name), bytes);
    for (const std::string& name : c.m_folders)
        std::filesystem::create_directories(work.File(name));
#ifndef _WIN32
    // The folder is the user's own, as their folders are; the inputs stay root's, readable.
    if (user.uid >= 0) {
        const auto own = [&](const std::string& path) {
            EXPECT_EQ(lchown(path.c_str(), static_cast<uid_t>(user.uid), static_cast<gid_t>(user.uid)), 0) << path;
        };
        own(work.Path());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work.Path()))
            if (entry.is_directory())
                own(entry.path().string());
        // So are the files of its own (an old output it replaces).
        for (const auto& [name, bytes] : c.m_files)
            own(work.File(name));
    }
#endif
    RunOptions options = user;
    options.folder = work.Path();
    if (!c.m_strStdin.empty())
        options.stdinFile = work.File(c.m_strStdin);
    const std::vector<std::string> before = Tree(work.Path());

    const RunResult run = RunConvert(logs, args, options);
    EXPECT_EQ(run.exitCode, c.m_nExitCode) << run.err;
    ExpectSaid(c.m_out, run.out, work, "standard output");
    ExpectSaid(c.m_err, run.err, work, "standard error");
    for (const auto& [name, bytes] : c.m_written)
        EXPECT_EQ(ReadBytes(work.File(name)).value_or("<no file>"), bytes) << "bytes of " << name;
    for (const std::string& name : c.m_absent)
        EXPECT_FALSE(std::filesystem::exists(work.File(name))) << name;
    if (c.m_nExitCode != 0) {
        EXPECT_EQ(Tree(work.Path()), before) << "a run that failed changed its folder";
    }
}

void Cli::RunCases(const std::vector<CliCase>& cases)
{
    ScratchDir logs;
    std::vector<RunOptions> users = {RunOptions()};
#ifndef _WIN32
    // Run as root, each case runs again as an ordinary user.
    if (const std::optional<RunOptions> nobody = AsNobody(logs))
        users.push_back(*nobody);
    else
        std::printf("[ SKIPPED  ] the runs as user nobody: needs root and a folder that user nobody reaches\n");
#endif
    for (const CliCase& c : cases)
        for (const RunOptions& user : users)
            RunCase(c, user, logs);
}

}  // namespace telvar_test
