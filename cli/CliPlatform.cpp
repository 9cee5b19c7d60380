#include "CliPlatform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "os/FileSystem.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <dirent.h>
#include <sys/stat.h>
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
    std::string message = "telvar-convert: " + file + ": " + text;
    if (!reason.empty())
        message += " (" + reason + ")";
    message += '\n';
    if (m_pMessages)
        *m_pMessages += message;
    else
        std::fputs(message.c_str(), stderr);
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

namespace {
std::string WindowsReason(DWORD error)
{
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = n && text ? std::string(text, n) : "error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

// True when the path's last character is a separator. Paths are in the ANSI code page, where
// the second byte of a double-byte character may be the byte of a backslash.
bool EndsWithSeparator(const std::string& path)
{
    bool bSeparator = false;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        bSeparator = c == '\\' || c == '/' || c == ':';
        if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size())
            ++i;
    }
    return bSeparator;
}
}  // namespace

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, std::string& reason)
{
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA(PathInFolder(folder, "*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        reason = WindowsReason(GetLastError());
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..")
            entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(hFind, &data));
    const DWORD error = GetLastError();
    FindClose(hFind);
    if (error != ERROR_NO_MORE_FILES) {
        reason = WindowsReason(error);
        return std::nullopt;
    }
    return entries;
}

bool IsFolder(const std::string& path, std::string& reason)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = WindowsReason(GetLastError());
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = WindowsReason(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

std::string PathInFolder(const std::string& folder, const std::string& name)
{
    return folder.empty() || EndsWithSeparator(folder) ? folder + name : folder + "\\" + name;
}

bool HasExtension(const std::string& name, const char* extension)
{
    // The extension is ASCII after a dot: no byte of it can be the second of a double-byte
    // character, so comparing bytes without case is the system's comparison.
    const size_t n = std::strlen(extension);
    return name.size() > n && _strnicmp(name.c_str() + name.size() - n, extension, n) == 0;
}

std::optional<std::string> FindFileInFolder(const std::string& folder, const std::string& name)
{
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA(PathInFolder(folder, name).c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return std::nullopt;
    FindClose(hFind);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::nullopt;
    return std::string(data.cFileName);
}

bool IsTerminal(std::FILE* stream)
{
    // A console; _isatty would also take the NUL device for one.
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

#else

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, std::string& reason)
{
    DIR* const dir = opendir(folder.c_str());
    if (!dir) {
        reason = ErrnoReason(errno);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* const entry = readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool bFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            bFolder = fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({name, bFolder});
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        reason = ErrnoReason(error);
        return std::nullopt;
    }
    return entries;
}

bool IsFolder(const std::string& path, std::string& reason)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        reason = ErrnoReason(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        reason = ErrnoReason(ENOTDIR);
        return false;
    }
    return true;
}

std::string PathInFolder(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool HasExtension(const std::string& name, const char* extension)
{
    const size_t n = std::strlen(extension);
    return name.size() > n && name.compare(name.size() - n, n, extension) == 0;
}

std::optional<std::string> FindFileInFolder(const std::string& folder, const std::string& name)
{
    struct stat info;
    if (stat(PathInFolder(folder, name).c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    return name;
}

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
