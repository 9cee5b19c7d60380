#include "CliPlatform.h"

#include <csignal>
#include <cstdio>
#include <utility>

#include "os/FileSystem.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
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
    const std::string message = MessageLine(file, text, reason);
    if (m_pMessages)
        *m_pMessages += message;
    else
        std::fputs(message.c_str(), stderr);
}

std::string MessageLine(const std::string& file, const std::string& text, const std::string& reason)
{
    std::string message = "telvar-convert: " + file + ": " + text;
    if (!reason.empty())
        message += " (" + reason + ")";
    return message + '\n';
}

std::string OutputName(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

void InterruptAsTheUserWould()
{
#ifdef _WIN32
    // What the system does on Ctrl+Break: the handlers, then the end with this status. A
    // real console event would reach every process on the console, the test's too.
    RemovePendingTemporaryFiles();
    ExitProcess(STATUS_CONTROL_C_EXIT);
#else
    std::raise(SIGTERM);
#endif
}

void WaitForever()
{
    for (;;) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

#ifdef _WIN32

bool IsTerminal(std::FILE* stream)
{
    // A console; _isatty would also take the NUL device for one.
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

#else

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

#endif

void UseBinaryStdout()
{
#ifdef _WIN32
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}
