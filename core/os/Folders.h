// The operating-system layer: folders, and names as the system compares them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"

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
// How many bytes at the start of `text` make one printable character of a name in the
// system's encoding of names (UTF-8 on POSIX, the ANSI code page on Windows); 0 when they
// start a control character (C0, DEL, C1) or are not valid text there, which a terminal
// would show as something else or act on.
size_t PrintableCharLength(std::string_view text);
