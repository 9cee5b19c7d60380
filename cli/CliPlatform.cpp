#include "CliPlatform.h"

#include <csignal>
#include <cstdio>
#include <utility>

#include "FileUtil.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#endif

CCliPlatform::CCliPlatform(std::deque<std::string> openPaths, std::string savePath)
    : m_openPaths(std::move(openPaths)), m_savePath(std::move(savePath)), m_saveName(OutputName(m_savePath))
{
}

bool CCliPlatform::ChooseOpenFile(const char*, std::string& path)
{
    if (m_openPaths.empty())
        return false;
    path = m_openPaths.front();
    m_openPaths.pop_front();
    m_lastPath = path;
    return true;
}

bool CCliPlatform::ChooseSaveFile(const char*, const char*, std::string& path)
{
    // The name is used as given: on the command line the user types the whole name.
    path = m_savePath;
    m_lastPath = m_saveName;
    return true;
}

void CCliPlatform::Report(const std::string& file, const std::string& text, const std::string& reason)
{
    m_bFailed = true;
    std::fprintf(stderr, "telvar-convert: %s: %s%s%s%s\n", file.c_str(), text.c_str(), reason.empty() ? "" : " (",
                 reason.c_str(), reason.empty() ? "" : ")");
}

std::string OutputName(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

#ifdef _WIN32

namespace {
BOOL WINAPI OnConsoleControl(DWORD)
{
    RemovePendingTemporaryFile();
    return FALSE;  // the default handler then ends the process
}
}  // namespace

void RemoveTemporaryFileOnInterrupt()
{
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void InterruptAsTheUserWould()
{
    // What the system does on Ctrl+Break: the handlers, then the end with this status. A
    // real console event would reach every process on the console, the test's too.
    OnConsoleControl(CTRL_BREAK_EVENT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

#else

#include <signal.h>

namespace {
void OnSignal(int signal)
{
    RemovePendingTemporaryFile();
    // Ended by the signal as it would have been, so that the caller sees why.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
}  // namespace

void RemoveTemporaryFileOnInterrupt()
{
    // Past a file-size limit a write then fails (EFBIG) and is reported, instead of the
    // signal ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigfillset(&action.sa_mask);
        // A run started with a signal ignored (nohup) keeps it ignored.
        struct sigaction old = {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

void InterruptAsTheUserWould()
{
    std::raise(SIGTERM);
}

#endif

void UseBinaryStdout()
{
#ifdef _WIN32
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}
