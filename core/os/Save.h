// The operating-system layer: the careful save of the combined file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "Files.h"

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
//    the name at once; the folder is flushed after (one that may not be opened for
//    reading, through its whole file system). Readers never see a half file, a failure or an interruption leaves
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
//    or the read-only attribute): refused, also for root or an administrator;
//  - a regular file that starts with a measurement or coordinate file's identifier (a
//    field record, by whatever name or link it is reached), and a descriptor open on one:
//    refused (bFieldRecord) before a byte changes. Its first bytes are read through a
//    descriptor of its own, checked to be the file resolved (the write in place checks the
//    bytes it read to put back); a device, a FIFO or a pipe is never read.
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

// Writes `text` to an open stream and flushes it; refused as SaveOutputFile refuses a field
// record when the stream writes to one (`>> job.xyz`).
FileResult WriteToStream(std::FILE* stream, const std::string& text);
