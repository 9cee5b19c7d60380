#include "CliPlatform.h"

#include <cstdio>
#include <utility>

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
