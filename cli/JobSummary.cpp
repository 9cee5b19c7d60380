/*
 * Builds the text for a written job: the summary and points without coordinates return as one
 * string, while unused coordinate lines are streamed singly, both through AppendName.
 */
#include "JobSummary.h"

#include "Converter.h"

namespace {
void AppendName(std::string& out, const char* what, std::string_view name, const char* file, long line)
{
    out += what;
    out += name;  // as in the file, whatever its bytes
    out += " (";
    out += file;
    out += " line " + std::to_string(line) + ")\n";
}
}  // namespace

std::string JobSummary(const CConverter& converter, const std::string& outputName, bool bReport)
{
    const WriteSummary& summary = converter.LastWrite();
    std::string out = std::to_string(summary.nWritten) + " points written to " + outputName + ", " +
                      std::to_string(summary.WithoutCoords()) + " without coordinates\n";
    if (!bReport)
        return out;
    // The slots index m_records, so the converter must still hold the records of that write.
    for (const int slot : summary.slotsWithoutCoords)
        AppendName(out, "no coordinates: ", converter.m_records[static_cast<size_t>(slot)].m_strName, "measurement",
                   converter.MeasureLine(slot));
    return out;
}

LoadResult PrintUnusedCoordinates(const CUnusedCoordinates& unused, std::FILE* stream)
{
    // One buffer serves all lines, so it is cleared for each.
    std::string line;
    return unused.ForEach([&](std::string_view name, long number) {
        line.clear();
        AppendName(line, "unused coordinates: ", name, "coordinate", number);
        // Written by size, so a zero byte in a name cannot cut the line short.
        std::fwrite(line.data(), 1, line.size(), stream);
    });
}
