// The point lines of a coordinate data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NumberText.h"

struct PointLine
{
    std::string_view name;  // every byte before the first comma, kept exactly
    uint64_t nameHead = 0;  // NameHead(name)
    CDecimal x;
    CDecimal y;
    CDecimal z;
};

// The first eight bytes of a name (all of a shorter one) as a word, the first byte lowest
// and the missing bytes 0: with the length it tells most names apart without their text.
uint64_t NameHead(std::string_view name);

enum class PointLineKind { kBlank, kPoint, kMalformed };

// Reads one line (without its line break): "name,X,Y,Z", white space allowed before each
// comma and around the numbers, after Z either nothing but white space or a comma and
// further fields, which are ignored. A line of white space only is blank.
PointLineKind ParsePointLine(std::string_view line, PointLine& point);

// Reads the first line of `text` if it has the form nearly every line of a coordinate file
// has: "name,X,Y,Z" with plain numbers (CDecimal::ReadPlain, so no white space), nothing
// after Z, and its line break (LF or CR LF). Such a line reads the same as with
// ParsePointLine, one pass over the text instead of three. Returns the length of the line
// with its line break, or 0 when the text does not start with such a line.
size_t ReadCommonPointLine(std::string_view text, PointLine& point);
