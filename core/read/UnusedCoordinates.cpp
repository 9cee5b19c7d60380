#include "UnusedCoordinates.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "CoordinateReader.h"
#include "os/Files.h"

namespace {
constexpr const char* kChanged = "Changed since it was read";
}  // namespace

// 0 when the file's first bytes are those the load read; -1 when they differ, or the
// system's error number of a failed read.
int CUnusedCoordinates::CompareBytes(std::FILE* file) const
{
    std::vector<char> buffer(CLineReader::kBufferSize);
    CByteChecksum again;
    while (again.Size() < m_read.Size()) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), m_read.Size() - again.Size()));
        int error = 0;
        const size_t n = ReadFileBytes(file, buffer.data(), want, error);
        if (error != 0)
            return error;
        again.Add(buffer.data(), n);
        if (n < want)
            break;
    }
    return again.Size() == m_read.Size() && again.Value() == m_read.Value() ? 0 : -1;
}

void CUnusedCoordinates::Begin(const std::string& path, std::FILE* file)
{
    m_path = path;
    m_stamp = StampOfOpenFile(file);
    m_read = CByteChecksum();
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
    std::string reason;
    FilePtr file = OpenForReading(m_path, reason);
    if (!file)
        return {LoadResult::kUnreadable, 0, reason};
    // The same file with the same bytes, or the line numbers would name other lines. A time
    // stamp ticks once a second or two on some file systems: the bytes are compared too,
    // before the first name is listed.
    if (StampOfOpenFile(file.get()) != m_stamp)
        return {LoadResult::kUnreadable, 0, kChanged};
    if (const int error = CompareBytes(file.get()); error != 0)
        return {LoadResult::kUnreadable, 0, error > 0 ? ErrnoReason(error) : kChanged};
    std::rewind(file.get());
    CCoordinateReader reader(file.get());
    if (!reader.ReadHeader())
        return {LoadResult::kUnreadable, 0, reader.Failed() ? ErrnoReason(reader.Error()) : kChanged};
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
