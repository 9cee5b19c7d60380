// The point lines of a coordinate data file.
#pragma once

#include <string_view>

#include "NumberText.h"

struct PointLine
{
    std::string_view name;  // every byte before the first comma, kept exactly
    CDecimal x;
    CDecimal y;
    CDecimal z;
};

enum class PointLineKind { kBlank, kPoint, kMalformed };

// Reads one line (without its line break): "name,X,Y,Z", white space allowed before each
// comma and around the numbers, after Z either nothing but white space or a comma and
// further fields, which are ignored. A line of white space only is blank.
PointLineKind ParsePointLine(std::string_view line, PointLine& point);
