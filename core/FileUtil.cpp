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

#endif

bool RemoveFile(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}
