// The few file operations that differ between Windows and POSIX. Paths are byte strings
// in the system code page and are passed to the system's char functions unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The outcome of a file operation. `reason` is the system's own words for a failure
// ("Permission denied"), for messages that can carry them; it may be empty.
struct FileResult
{
    bool ok = true;
    std::string reason;

    static FileResult Failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

// The system's words for a C library error number (errno).
std::string ErrnoReason(int error);

// Opens an existing file for reading in binary mode; other programs may not open it
// while it is open (where the system supports that). Never creates a file. On failure
// errno tells why.
FilePtr OpenForReading(const std::string& path);

// Writes `text` as the whole new content of what `path` names, keeping its kind:
//  - a regular file, or a name not taken: the text goes to a new temporary file in the same
//    folder, flushed to disk, which then takes the name at once. Readers never see a half
//    file, a failure leaves the old one untouched, and the replaced file's permissions and
//    owner (POSIX) or attributes and security (Windows) are kept. Other hard links to the
//    old file keep the old text;
//  - a symbolic link, or a chain of them: followed; the file it finally names is replaced
//    so, in that file's folder, and the link stays as it is;
//  - a character device or FIFO (POSIX), a device such as NUL (Windows): written directly;
//  - a folder, any other kind, or a file that nobody may write (no write permission bit,
//    or the read-only attribute): refused, also for root or an administrator.
FileResult WriteFileReplacing(const std::string& path, const std::string& text);

// Writes `text` to an open stream and flushes it.
FileResult WriteToStream(std::FILE* stream, const std::string& text);

// Removes the temporary file of a replace under way, if there is one. Safe to call from a
// signal handler (POSIX) or a console control handler (Windows), so that an interrupted
// run leaves nothing behind.
void RemovePendingTemporaryFile();

// For tests: called at each step of a replace, "written" (the text is in the temporary
// file), "flushed" (on disk and closed) and "replaced" (the name is the new file's), so that
// a test can interrupt the process at that point.
using ReplaceStepHook = void (*)(const char* step);
void SetReplaceStepHook(ReplaceStepHook hook);

// What tells one file from another whatever path names it (a relative form, a link, another
// letter case): device and inode on POSIX, volume serial number and file index on Windows.
struct FileIdentity
{
    uint64_t volume = 0;
    uint64_t index = 0;

    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

// The file that `path` names, symbolic links followed; nullopt when there is none (or it
// cannot be examined).
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// The file on disk that an open stream writes to (standard output redirected to a file);
// nullopt for a terminal, a pipe or a device.
std::optional<FileIdentity> IdentifyOpenFile(std::FILE* file);
