// The record lines of a measurement data file.
#pragma once

#include <cstddef>
#include <string_view>

bool IsFormatHeader(std::string_view text);

// Reads one line (without its line break) of a measurement data file after the header.
// Returns true when it is a station or sighting line, with the point name and code;
// every other line gives false. The views point into `line`.
//
// Searching bytes for the space and the commas is safe for GBK text: neither byte
// occurs as the second byte of a two-byte character.
bool ParseMeasurementLine(std::string_view line, std::string_view& name, std::string_view& code);

// Whole lines at the start of a text that cannot be station or sighting lines.
struct SkippedLines
{
    size_t length = 0;  // bytes, up to and with the last skipped line's LF
    long count = 0;     // lines
};

// Passes over the lines at the start of `text` that ParseMeasurementLine() would turn away on
// their first two bytes: it stops at the first line whose first byte is 'S', 'B' or 'F' and
// whose second is 'T', 'S' or 'K' (as in every used tag), or that has no LF in `text`.
// `text` must start a line. Most lines of a large file are observations that this passes
// over without a call per line. SkipUnusedLinesPlain() and SkipUnusedLinesSse2() give
// the same result; this one picks the faster for the target.
SkippedLines SkipUnusedLines(std::string_view text);
SkippedLines SkipUnusedLinesPlain(std::string_view text);
#if defined(__SSE2__)
SkippedLines SkipUnusedLinesSse2(std::string_view text);
#endif
