#include "MeasurementReader.h"

#include "Converter.h"

bool IsFormatHeader(std::string_view text)
{
    return text == kHeaderKrt500 || text == kHeaderKrt520;
}

bool ParseMeasurementLine(std::string_view line, std::string_view& name, std::string_view& code)
{
    // Most lines of a large file are observations with other tags: turn them away on their
    // first byte before searching the line.
    if (line.empty() || (line[0] != 'S' && line[0] != 'B' && line[0] != 'F'))
        return false;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return false;  // no tag at all
    const std::string_view tag = line.substr(0, space);
    std::string_view rest = line.substr(space + 1);
    const size_t start = rest.find_first_not_of(' ');
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);

    const bool bWithCode = tag == "STN" || tag == "SS";
    if (!bWithCode && tag != "BKB" && tag != "BS" && tag != "FS")
        return false;

    // The name is what stands before the first comma; without a comma it is empty.
    name = std::string_view();
    if (const size_t comma = rest.find(','); comma != std::string_view::npos) {
        name = rest.substr(0, comma);
        rest.remove_prefix(comma + 1);
    }

    code = std::string_view();
    if (bWithCode && !rest.empty()) {
        // Skip the second field (instrument height); a line without it keeps what is left.
        if (const size_t comma = rest.find(','); comma != std::string_view::npos)
            rest.remove_prefix(comma + 1);
        code = rest;
    }
    return true;
}
