// Each output type's options on the command line, from the types' table: the tests that
// loop over the types give a new type its cases without an edit.
#pragma once

#include <string>
#include <vector>

#include "write/PointFormats.h"

namespace telvar_test {

// "--format NAME", with "--crs CRS" for the types that need a coordinate system.
inline std::vector<std::string> FormatOptions(const OutputType& type, const std::string& crs = "EPSG:4548")
{
    std::vector<std::string> options = {"--format", type.name};
    if (type.bNeedsCrs)
        options.insert(options.end(), {"--crs", crs});
    return options;
}

// The same as one line of shell words (none needs quoting).
inline std::string FormatOptionText(const OutputType& type, const std::string& crs = "EPSG:4548")
{
    std::string text;
    for (const std::string& word : FormatOptions(type, crs))
        text.append(text.empty() ? "" : " ").append(word);
    return text;
}

}  // namespace telvar_test
