#include "FileUtil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <random>

#ifdef _WIN32
// Only the file-system part of the Windows API; no window system.
#define WIN32_LEAN_AND_MEAN
#define NOUSER
#define NOGDI
#include <windows.h>
#include <io.h>
#include <share.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
ReplaceStepHook g_replaceStepHook = nullptr;

void ReplaceStep(const char* step)
{
    if (g_replaceStepHook)
        g_replaceStepHook(step);
}

// The temporary file of the replace under way, for RemovePendingTemporaryFile. A plain
// buffer and a flag, as a signal handler may read nothing else.
char g_pendingTemp[4096];
volatile std::sig_atomic_t g_bPendingTemp = 0;

// Claims the name before the file exists, so that no moment passes in which the file is
// there and an interruption would not remove it.
bool SetPendingTemp(const std::string& path)
{
    if (path.size() >= sizeof g_pendingTemp)
        return false;
    std::memcpy(g_pendingTemp, path.c_str(), path.size() + 1);
    g_bPendingTemp = 1;
    return true;
}

void ClearPendingTemp()
{
    g_bPendingTemp = 0;
}

// A short name that no other run picks: every valid output name then has a temporary
// name beside it, whatever its length.
std::string TemporaryName()
{
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    std::minstd_rand random(seed ^ (counter.fetch_add(1) * 2654435761u));
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".telvar-";
    for (int i = 0; i < 8; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name + ".tmp";
}

// The line reader reads blocks of 64 KiB itself: a stream buffer of its own would only
// split each read in two system calls and copy a part of it once more.
FilePtr Unbuffered(FilePtr file)
{
    if (file)
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}
}  // namespace

void SetReplaceStepHook(ReplaceStepHook hook)
{
    g_replaceStepHook = hook;
}

std::string ErrnoReason(int error)
{
    return std::strerror(error);
}

FileResult WriteToStream(std::FILE* stream, const std::string& text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0)
        return {};
    return FileResult::Failure(errno ? ErrnoReason(errno) : std::string());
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

FileResult LastErrorFailure()
{
    return FileResult::Failure(WindowsReason(GetLastError()));
}

bool WriteAll(HANDLE hFile, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(hFile, text.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// A device (NUL, CON, COM1) or a pipe: written as it is.
FileResult WriteDirectly(const std::string& path, const std::string& text)
{
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return LastErrorFailure();
    const bool bOk = WriteAll(hFile, text);
    const FileResult result = bOk ? FileResult{} : LastErrorFailure();
    CloseHandle(hFile);
    return result;
}

// The path a link finally names, in the usual form ("C:\..." or "\\server\...").
std::optional<std::string> FinalPath(HANDLE hFile)
{
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleA(hFile, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= sizeof buffer)
        return std::nullopt;
    std::string path(buffer, n);
    if (path.rfind("\\\\?\\UNC\\", 0) == 0)
        return "\\\\" + path.substr(8);
    if (path.rfind("\\\\?\\", 0) == 0)
        return path.substr(4);
    return path;
}

std::string FolderOf(const std::string& path)
{
    const size_t end = path.find_last_of("\\/:");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}
}  // namespace

FilePtr OpenForReading(const std::string& path)
{
    return Unbuffered(FilePtr(_fsopen(path.c_str(), "rb", _SH_DENYRW)));
}

FileResult WriteFileReplacing(const std::string& path, const std::string& text)
{
    std::string target = path;
    DWORD attributes = 0;
    bool bExists = false;
    // Opened for its attributes only, sharing everything, links followed.
    HANDLE hTarget =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hTarget != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(hTarget);
        BY_HANDLE_FILE_INFORMATION info;
        const bool bInfo = type == FILE_TYPE_DISK && GetFileInformationByHandle(hTarget, &info);
        const DWORD linkAttributes = GetFileAttributesA(path.c_str());
        std::optional<std::string> finalPath;
        if (bInfo && linkAttributes != INVALID_FILE_ATTRIBUTES && (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            finalPath = FinalPath(hTarget);
        CloseHandle(hTarget);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE)
            return WriteDirectly(path, text);
        if (!bInfo)
            return FileResult::Failure(WindowsReason(ERROR_ACCESS_DENIED));
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return FileResult::Failure(WindowsReason(ERROR_DIRECTORY));
        // A result the surveyor marked read-only stays as it is.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            return FileResult::Failure(WindowsReason(ERROR_ACCESS_DENIED));
        if (finalPath)
            target = *finalPath;
        else if (linkAttributes != INVALID_FILE_ATTRIBUTES && (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return FileResult::Failure(WindowsReason(ERROR_CANT_RESOLVE_FILENAME));
        attributes = info.dwFileAttributes;
        bExists = true;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return LastErrorFailure();
    }

    const std::string folder = FolderOf(target);
    std::string temp;
    HANDLE hTemp = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && hTemp == INVALID_HANDLE_VALUE; ++attempt) {
        temp = folder + TemporaryName();
        if (!SetPendingTemp(temp))
            return FileResult::Failure(WindowsReason(ERROR_FILENAME_EXCED_RANGE));
        // Deleting is shared so that a console control handler can remove the file while it
        // is being written.
        hTemp = CreateFileA(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        if (hTemp == INVALID_HANDLE_VALUE) {
            ClearPendingTemp();
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
                return LastErrorFailure();
        }
    }
    if (hTemp == INVALID_HANDLE_VALUE)
        return FileResult::Failure(WindowsReason(ERROR_FILE_EXISTS));

    const auto fail = [&](HANDLE hOpen) {
        const FileResult failure = LastErrorFailure();
        if (hOpen != INVALID_HANDLE_VALUE)
            CloseHandle(hOpen);
        DeleteFileA(temp.c_str());
        ClearPendingTemp();
        return failure;
    };
    if (!WriteAll(hTemp, text))
        return fail(hTemp);
    ReplaceStep("written");
    if (!FlushFileBuffers(hTemp))
        return fail(hTemp);
    if (!CloseHandle(hTemp))
        return fail(INVALID_HANDLE_VALUE);
    ReplaceStep("flushed");

    if (bExists) {
        // ReplaceFile keeps the replaced file's attributes and security; the attributes are
        // set on the new file too, for file systems where it cannot.
        SetFileAttributesA(temp.c_str(), attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
        if (!ReplaceFileA(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return fail(INVALID_HANDLE_VALUE);
    } else if (!MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return fail(INVALID_HANDLE_VALUE);
    }
    ClearPendingTemp();
    ReplaceStep("replaced");
    return {};
}

void RemovePendingTemporaryFile()
{
    if (g_bPendingTemp)
        DeleteFileA(g_pendingTemp);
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

namespace {
FileResult ErrnoFailure()
{
    return FileResult::Failure(ErrnoReason(errno));
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links from `path` to a name that is not one (it need not exist).
FileResult ResolveLinks(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            return errno == ENOENT ? FileResult{} : ErrnoFailure();
        if (!S_ISLNK(info.st_mode))
            return {};
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t n;
        while ((n = readlink(path.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size()))
            target.resize(target.size() * 2);
        if (n < 0)
            return ErrnoFailure();
        target.resize(static_cast<size_t>(n));
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
    return FileResult::Failure(ErrnoReason(ELOOP));
}

// A device or FIFO: written as it is, neither created nor truncated.
FileResult WriteDirectly(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ErrnoFailure();
    const FileResult result = WriteAll(fd, text) ? FileResult{} : ErrnoFailure();
    if (close(fd) != 0 && result.ok)
        return ErrnoFailure();
    return result;
}

// The replaced file's owner and permissions, where this process may set them.
FileResult KeepOwnerAndMode(int fd, const struct stat& old)
{
    // The owner first: changing it clears the set-user-ID bits.
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);  // a user may still give the group
    if (fchmod(fd, old.st_mode & 07777) != 0)
        return ErrnoFailure();
    return {};
}

void SyncFolder(const std::string& folder)
{
    // Makes the new name itself survive a power loss; file systems that cannot sync a
    // folder have nothing to lose here.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}
}  // namespace

FilePtr OpenForReading(const std::string& path)
{
    return Unbuffered(FilePtr(std::fopen(path.c_str(), "rb")));
}

FileResult WriteFileReplacing(const std::string& path, const std::string& text)
{
    std::string target = path;
    if (const FileResult resolved = ResolveLinks(target); !resolved)
        return resolved;
    struct stat old;
    const bool bExists = stat(target.c_str(), &old) == 0;
    if (!bExists && errno != ENOENT)
        return ErrnoFailure();
    if (bExists) {
        if (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode))
            return WriteDirectly(target, text);
        if (S_ISDIR(old.st_mode))
            return FileResult::Failure(ErrnoReason(EISDIR));
        if (!S_ISREG(old.st_mode))
            return FileResult::Failure("Not a regular file");
        // A result that nobody may write was meant to stay; root is not asked otherwise.
        if ((old.st_mode & 0222) == 0)
            return FileResult::Failure(ErrnoReason(EACCES));
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return ErrnoFailure();
    }

    const std::string folder = FolderOf(target);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/" + TemporaryName();
        if (!SetPendingTemp(temp))
            return FileResult::Failure(ErrnoReason(ENAMETOOLONG));
        // 0666 less the umask: a new file gets the usual mode.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            ClearPendingTemp();
            if (errno != EEXIST)
                return ErrnoFailure();
        }
    }
    if (fd < 0)
        return FileResult::Failure(ErrnoReason(EEXIST));

    const auto fail = [&](int openFd) {
        const FileResult failure = ErrnoFailure();
        if (openFd >= 0)
            close(openFd);
        unlink(temp.c_str());
        ClearPendingTemp();
        return failure;
    };
    if (bExists && !KeepOwnerAndMode(fd, old))
        return fail(fd);  // errno is still the one of the failed change
    if (!WriteAll(fd, text))
        return fail(fd);
    ReplaceStep("written");
    // On disk before it takes the name: after a power loss the name holds the old text or
    // the new one, never an empty file.
    if (fsync(fd) != 0)
        return fail(fd);
    if (close(fd) != 0)
        return fail(-1);
    ReplaceStep("flushed");
    if (rename(temp.c_str(), target.c_str()) != 0)
        return fail(-1);
    ClearPendingTemp();
    ReplaceStep("replaced");
    SyncFolder(folder);
    return {};
}

void RemovePendingTemporaryFile()
{
    if (g_bPendingTemp)
        unlink(g_pendingTemp);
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
