// The coordinate lines that matched no point, for the report. Only their line numbers are
// kept, as ranges; the names are read again from the file when they are listed, so that
// memory stays small whatever their number. A file that cannot be read twice (a pipe)
// keeps its names instead.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/ByteChecksum.h"
#include "Results.h"
#include "os/FileIdentity.h"

class CUnusedCoordinates
{
public:
    // A load of `path`, open as `file`, begins: the lines of an earlier load are dropped.
    void Begin(const std::string& path, std::FILE* file);
    // True when Add needs the names: the file cannot be read again.
    bool KeepsNames() const { return !m_stamp; }
    // The load read these bytes of the file (CLineReader::KeepChecksum): a second reading
    // lists from it only if it finds the same bytes, whatever its time stamp says.
    void ReadBytes(const CByteChecksum& checksum) { m_read = checksum; }
    // Line `line` matched no point; `name` is used only when KeepsNames().
    void Add(long line, std::string_view name);

    bool Empty() const { return m_ranges.empty(); }
    // How many lines matched no point.
    long Count() const;

    // Calls `list` with each unused line's name (the bytes before its first comma) and line
    // number, in file order. A file that cannot be read again as it was read is refused
    // with its reason (names listed before that stay listed).
    LoadResult ForEach(const std::function<void(std::string_view name, long line)>& list) const;

private:
    int CompareBytes(std::FILE* file) const;

    std::string m_path;
    std::optional<FileStamp> m_stamp;          // of the file as loaded; none: names kept
    CByteChecksum m_read;                      // of the bytes the load read
    std::vector<std::pair<long, long>> m_ranges;  // first and last line of each run
    std::vector<std::string> m_names;          // !m_stamp: each line's name, in order
};
