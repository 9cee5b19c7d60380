// The operating-system layer: opening the input files, telling files apart, and the
// careful save of the combined file. Paths are byte strings in the system code page and
// are passed to the system's char functions unchanged.
//
// FileSystem.cpp holds each sequence once; Unix/FileSystem.inc and Windows/FileSystem.inc
// hold the few primitives that differ between the systems.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Reading an open file's bytes, the one place that calls the system to read: a read
// interrupted by a signal is tried again (a bounded number of times in a row), and a
// failure keeps the system's error number, so that the message can give its reason.
// Reads into `data` until `size` bytes have come or the file has ended: the bytes read.
// On failure `error` is set to the system's error number (errno) and fewer bytes may have
// come; it is left as it is otherwise.
size_t ReadFileBytes(std::FILE* file, char* data, size_t size, int& error);

// How many interrupted reads in a row are tried again before the read counts as failed.
constexpr int kMaxInterruptedReads = 100;

// For tests: called instead of the system's read, with its contract: the bytes read (more
// than 0), 0 at the end of the file, or -1 with errno set.
using ReadFileHook = long (*)(std::FILE* file, char* data, size_t size);
void SetReadFileHook(ReadFileHook hook);

// Writes `text` as the whole new content of what `path` names, keeping its kind. The
// system resolves the path itself (links, permissions, its limits), as for `> path`:
//  - a name of an open descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N;
//    POSIX): written to that descriptor as it is (appending where it appends); a regular
//    file open without append then ends where the new text ends;
//  - a character device or FIFO (POSIX), a device such as NUL (Windows): written directly;
//  - a regular file, or a name not taken (a link to one is followed): the text goes to a
//    new temporary file in the file's folder, private from its first moment and given
//    what the old file carries (owner, group, mode, extended attributes and ACLs; Windows:
//    attributes and security) before its first byte, flushed to disk, which then takes
//    the name at once. Readers never see a half file, a failure or an interruption leaves
//    the old one, and a link stays a link. Other hard links keep the old text. The set-user-
//    and set-group-ID bits and file capabilities are never given to the new text;
//  - where such a replace cannot keep what the old file carries (another owner, an
//    attribute this process may not set) or no temporary can be made beside it (a folder
//    the user may not write), and the user may write the file itself: the file is written
//    in place: the file-size limit and the free space are checked, and the room for the
//    longer of the two texts reserved, before the first byte changes; the ending signals
//    wait from the first changed byte until the new text is on disk; if the write fails
//    the old text is put back, and a failure that cannot put it back says so. Only
//    `kill -9` and a power loss can leave a partial file. An old file over 64 MiB is
//    refused instead;
//  - a folder, any other kind, or a file that nobody may write (no write permission bit,
//    or the read-only attribute): refused, also for root or an administrator.
// Safe to call from several threads at once for different paths.
FileResult SaveOutputFile(const std::string& path, const std::string& text);

// The open descriptor that `path` names (/dev/stdout is 1), or nullopt for any other path
// and on Windows.
std::optional<int> DescriptorNamedBy(const std::string& path);

// For a run of many saves: with deferral on, each file is still flushed to disk as it is
// written, but the folders' own flushes wait for SyncDeferredFolders, each folder once. Set
// before the saves start.
void DeferFolderSync(bool defer);
void SyncDeferredFolders();

// Writes `text` to an open stream and flushes it.
FileResult WriteToStream(std::FILE* stream, const std::string& text);

// Installs what makes an interrupted or killed run leave no temporary file: POSIX signal
// handlers for every signal that ends the process (HUP, INT, QUIT, TERM, USR1, USR2, ALRM,
// VTALRM, PROF, XCPU, PIPE), the Windows console control handler. They remove every
// temporary file of the saves under way, then the process ends as the signal would have
// ended it. A signal ignored at the start stays ignored; SIGXFSZ is ignored, so that a
// write past a file-size limit fails and is reported as a full disk is.
void RemoveTemporariesOnInterrupt();

// Called first when the user interrupts the run (SIGINT, Ctrl+C, Ctrl+Break), from a
// signal handler or the console's handler thread: it may only set an atomic flag. When it
// returns true the interrupt is taken as handled and the run goes on.
using InterruptFilter = bool (*)();
void SetInterruptFilter(InterruptFilter filter);

// Removes the temporary files of the saves under way. Safe in a signal handler.
void RemovePendingTemporaryFiles();

// For tests: called at each step of a save: "created" (the temporary exists and carries
// the old file's owner, mode and attributes, before its first byte), "written", "flushed"
// (on disk and closed), "renaming" (the temporary is about to take the name) and
// "replaced"; an in-place write calls "written" (the new text over the old one's start),
// "truncated" (the file cut where the new text ends) and "flushed". Returning false makes
// that step fail as if the system had refused it.
using SaveStepHook = bool (*)(const char* step);
void SetSaveStepHook(SaveStepHook hook);

// What tells one file from another whatever path names it (a relative form, a link, another
// letter case): device and inode on POSIX, volume serial number and file index on Windows.
struct FileIdentity
{
    uint64_t volume = 0;
    uint64_t index = 0;

    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

// What tells whether a file changed since it was read: which file it is, its size and the
// time of its last change (in the system's units).
struct FileStamp
{
    FileIdentity identity;
    uint64_t size = 0;
    int64_t modified = 0;

    bool operator==(const FileStamp& other) const
    {
        return identity == other.identity && size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the regular file open as `file`; nullopt for a pipe, a terminal or a device.
std::optional<FileStamp> StampOfOpenFile(std::FILE* file);

// The file that `path` names, symbolic links followed; nullopt when there is none (or it
// cannot be examined).
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// The file on disk that an open stream writes to (standard output redirected to a file);
// nullopt for a terminal, a pipe or a device.
std::optional<FileIdentity> IdentifyOpenFile(std::FILE* file);

// What a path names, links followed; told without opening it, so a FIFO never blocks.
enum class FileKind
{
    kNone,     // nothing (or a link to nothing)
    kRegular,  // a file of data
    kFolder,
    kOther,  // a FIFO, a socket, a device
};
FileKind KindOfFile(const std::string& path);

// The names in a folder as the system lists them, in no particular order, with the kind of
// each (links followed). On failure the system's reason is in `reason`.
struct FolderEntry
{
    std::string name;
    FileKind kind = FileKind::kRegular;
};
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, std::string& reason);
// True when `path` names a folder (links followed); otherwise the system's reason.
bool IsFolder(const std::string& path, std::string& reason);
// `name` in `folder`, joined by the system's separator.
std::string PathInFolder(const std::string& folder, const std::string& name);
// True when `name` ends in `extension` (".raw", ASCII) in any letter case, on every system:
// files come as JOB.RAW from Windows software and memory cards.
bool HasExtension(const std::string& name, const char* extension);
// The form in which the system compares names: the name itself on POSIX; on Windows, whose
// folders ignore letter case, with its letters in upper case.
std::string NameKey(const std::string& name);

// A closed standard descriptor (0, 1 or 2: a run started with `>&-`, as from cron) is
// opened on the null device, so that no file opened later takes its number and receives
// what is printed. Called first thing.
void OpenClosedStandardDescriptors();
