/*
 * Remembers which lines of a coordinate file went unused and lists them again with their names.
 * Begin() starts a file, Add() takes its lines in ascending order, and ForEach() reports them in
 * that order. When the file could be stamped, only line numbers are kept and the names are read
 * from the file again; without a stamp the names are held in memory.
 */
#include "UnusedCoordinates.h"

#include <cerrno>

#include "CoordinateReader.h"
#include "os/Files.h"

void CUnusedCoordinates::Begin(const std::string& path, std::FILE* file)
{
    m_path = path;
    m_stamp = StampOfOpenFile(file);
    m_ranges.clear();
    m_names.clear();
}

void CUnusedCoordinates::Add(long line, std::string_view name)
{
    if (!m_ranges.empty() && m_ranges.back().second + 1 == line)
        m_ranges.back().second = line;
    else
        m_ranges.emplace_back(line, line);
    if (!m_stamp)
        m_names.emplace_back(name);
}

long CUnusedCoordinates::Count() const
{
    long count = 0;
    for (const auto& [first, last] : m_ranges)
        count += last - first + 1;
    return count;
}

LoadResult CUnusedCoordinates::ForEach(const std::function<void(std::string_view name, long line)>& list) const
{
    if (!m_stamp) {
        size_t next = 0;
        for (const auto& [first, last] : m_ranges)
            for (long line = first; line <= last; ++line)
                list(m_names[next++], line);
        return {};
    }
    if (m_ranges.empty())
        return {};
    FilePtr file = OpenForReading(m_path);
    if (!file)
        return {LoadResult::kUnreadable, 0, ErrnoReason(errno)};
    // The same file with the same bytes, or the line numbers would name other lines.
    if (StampOfOpenFile(file.get()) != m_stamp)
        return {LoadResult::kUnreadable, 0, "Changed since it was read"};
    CCoordinateReader reader(file.get());
    if (!reader.ReadHeader())
        return {LoadResult::kUnreadable, 0, reader.Failed() ? ErrnoReason(reader.Error()) : "Changed since it was read"};
    size_t range = 0;
    PointLine point;
    while (reader.Next(point) == PointLineKind::kPoint) {
        const long line = reader.LineNumber();
        while (m_ranges[range].second < line)
            if (++range == m_ranges.size())
                return {};
        if (line >= m_ranges[range].first)
            list(point.name, line);
    }
    if (reader.Failed())
        return {LoadResult::kUnreadable, 0, ErrnoReason(reader.Error())};
    return {};
}
