// The few file operations that differ between Windows and POSIX. Paths are byte strings
// in the system code page and are passed to the C library's char functions unchanged.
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

// Opens an existing file for reading in binary mode; other programs may not open it
// while it is open (where the system supports that). Never creates a file.
FilePtr OpenForReading(const std::string& path);

// Creates a new file for writing in binary mode; fails if the name is taken.
FilePtr CreateNewFile(const std::string& path);

// Moves `from` over `to`, replacing an existing file of that name.
bool MoveOverFile(const std::string& from, const std::string& to);

bool RemoveFile(const std::string& path);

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
