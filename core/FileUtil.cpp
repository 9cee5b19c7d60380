#include "FileUtil.h"

#ifdef _WIN32
// Only the file-system part of the Windows API; no window system.
#define WIN32_LEAN_AND_MEAN
#define NOUSER
#define NOGDI
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

FilePtr OpenForReading(const std::string& path)
{
    return FilePtr(_fsopen(path.c_str(), "rb", _SH_DENYRW));
}

FilePtr CreateNewFile(const std::string& path)
{
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file)
        _close(fd);
    return FilePtr(file);
}

bool MoveOverFile(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {
std::optional<FileIdentity> IdentifyHandle(HANDLE hFile)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hFile, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}
}  // namespace

std::optional<FileIdentity> IdentifyFile(const std::string& path)
{
    // Opened for its attributes only, sharing everything: a file that another program has
    // open is still recognised. Folders need the backup flag to be opened at all.
    HANDLE hFile =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileIdentity> identity = IdentifyHandle(hFile);
    CloseHandle(hFile);
    return identity;
}

std::optional<FileIdentity> IdentifyOpenFile(std::FILE* file)
{
    const intptr_t handle = _get_osfhandle(_fileno(file));
    if (handle == -1 || GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK)
        return std::nullopt;
    return IdentifyHandle(reinterpret_cast<HANDLE>(handle));
}

#else

FilePtr OpenForReading(const std::string& path)
{
    return FilePtr(std::fopen(path.c_str(), "rb"));
}

FilePtr CreateNewFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file)
        close(fd);
    return FilePtr(file);
}

bool MoveOverFile(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<FileIdentity> IdentifyFile(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> IdentifyOpenFile(std::FILE* file)
{
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

#endif

bool RemoveFile(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}
