// The operating-system layer: opening and reading the input files, what a path names, and
// the results and reasons of file operations. Paths are byte strings in the system code
// page, passed to the system's char functions unchanged.
//
// The layer's interface is split by concern: os/Files.h (this), os/Save.h (the careful save
// of the combined file), os/Signals.h (interrupts and the cleanup), os/Folders.h (folders
// and names), os/Streams.h (the standard streams). FileSystem.cpp holds each sequence once;
// Unix/FileSystem.inc and Windows/FileSystem.inc hold the primitives (os/Primitives.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "FileIdentity.h"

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
    // Refused because the file starts as a measurement or coordinate file does: a field
    // record, which no save replaces.
    bool bFieldRecord = false;

    static FileResult Failure(std::string why) { return {false, std::move(why)}; }
    static FileResult FieldRecord() { return {false, std::string(), true}; }
    explicit operator bool() const { return ok; }
};

// The system's words for a C library error number (errno).
std::string ErrnoReason(int error);

// Opens an existing file for reading in binary mode; other programs may not open it
// while it is open (where the system supports that). Never creates a file. On failure
// `reason` is the system's own words for it, in the system's language (a file that another
// program holds says so).
FilePtr OpenForReading(const std::string& path, std::string& reason);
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

// The stamp of the regular file open as `file`; nullopt for a pipe, a terminal or a device.
std::optional<FileStamp> StampOfOpenFile(std::FILE* file);

// The file that `path` names, symbolic links followed; nullopt when there is none (or it
// cannot be examined).
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// Where a save to `path`, which names no file, would make one: its folder's identity and
// its name there as the system compares names (NameKey), a symbolic link to a name not
// taken followed to that name (POSIX). nullopt when `path` names a file, or its folder
// cannot be examined.
struct NewFilePlace
{
    FileIdentity folder;
    std::string name;
};
std::optional<NewFilePlace> PlaceOfNewFile(const std::string& path);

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
