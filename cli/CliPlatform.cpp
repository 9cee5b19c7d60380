#include "CliPlatform.h"

#include <cstdio>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

CCliPlatform::CCliPlatform(std::deque<std::string> openPaths, std::string savePath)
    : m_openPaths(std::move(openPaths)), m_savePath(std::move(savePath))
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
    m_lastPath = path;
    return true;
}

void CCliPlatform::Report(const std::string& file, const std::string& text)
{
    m_bFailed = true;
    std::fprintf(stderr, "telvar-convert: %s: %s\n", file.c_str(), text.c_str());
}

void UseBinaryStdout()
{
#ifdef _WIN32
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}
