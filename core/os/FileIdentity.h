// The operating-system layer: what tells files apart and tells whether one changed. Types
// only, for the classes that keep them; the functions that fill them are in os/Files.h.
#pragma once

#include <cstdint>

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

