// The few file operations that differ between Windows and POSIX. Paths are byte strings
// in the system code page and are passed to the C library's char functions unchanged.
#pragma once

#include <cstdio>
#include <memory>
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
