/*
 * Counts the bytes and lines that can be passed over at the start of a text, jumping from LF to LF
 * and never counting a line that has none.
 */
#include "SkipLines.h"

#include <cstring>

#include "NumberText.h"

namespace {
bool MayBeginUsedTag(char first, char second)
{
    return kTagFirstBytes.find(first) != std::string_view::npos &&
           kTagSecondBytes.find(second) != std::string_view::npos;
}
}  // namespace

SkippedLines SkipUnusedLinesScalarFrom(std::string_view text, SkippedLines result)
{
    for (;;) {
        const size_t start = result.length;
        // A lone last byte goes untested, as without an LF it is not skipped anyway.
        if (start + 1 < text.size() && MayBeginUsedTag(text[start], text[start + 1]))
            return result;
        const void* const lf = std::memchr(text.data() + start, '\n', text.size() - start);
        if (!lf)
            return result;
        result.length = static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        ++result.count;
    }
}

SkippedLines SkipUnusedLinesScalar(std::string_view text)
{
    return SkipUnusedLinesScalarFrom(text, SkippedLines{});
}

SkippedLines SkipBlankLinesScalar(std::string_view text)
{
    SkippedLines result;
    for (size_t i = 0; i < text.size() && IsBlankChar(text[i]); ++i)
        if (text[i] == '\n') {
            // Only an LF moves the result: " \n  A" gives length 2 and count 1.
            result.length = i + 1;
            ++result.count;
        }
    return result;
}
