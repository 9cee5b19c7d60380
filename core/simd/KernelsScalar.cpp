/*
 * The plain byte-by-byte kernels, which also finish the tail of a block skip. The skip goes from
 * LF to LF and tests two bytes at each line start; the marking sorts each block's bytes into kinds
 * and leaves the rules to MarksOfKinds.
 */
#include <cstring>

#include "Kernels.h"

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
        // With a single byte left there is no pair to test: a lone LF is still skipped as an empty
        // line, any other byte ends the search below.
        if (start + 1 < text.size() && MayBeginUsedTag(text[start], text[start + 1]))
            return result;
        const void* const lf = std::memchr(text.data() + start, '\n', text.size() - start);
        if (!lf)
            return result;
        // One past the LF, so that length is again a line start: in "ab\ncd", if "ab" fails the
        // filter, length becomes 3 and count 1.
        result.length = static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        ++result.count;
    }
}

SkippedLines SkipUnusedLinesScalar(std::string_view text)
{
    return SkipUnusedLinesScalarFrom(text, SkippedLines{});
}

void MarkBlocksScalar(const char* text, size_t size, BlockMarks* marks)
{
    // Lives across the blocks, so that a number cut by a block's edge is judged as one run.
    NumberRunCarry carry;
    for (size_t start = 0; start < size; start += kBlockBytes) {
        ByteKinds block;
        const size_t n = size - start < kBlockBytes ? size - start : kBlockBytes;
        for (size_t i = 0; i < n; ++i) {
            const char c = text[start + i];
            const uint64_t bit = uint64_t{1} << i;
            block.lineFeeds |= c == '\n' ? bit : 0;
            block.separators |= c == kFieldSeparator ? bit : 0;
            block.blanks |= IsBlankChar(c) ? bit : 0;
            block.digits |= IsDigitByte(c) ? bit : 0;
            block.points |= c == kDecimalPoint ? bit : 0;
            block.signs |= IsSignByte(c) ? bit : 0;
        }
        // A full block takes the all-ones mask, as a shift by 64 is undefined. With 130 bytes the
        // third block has n = 2 and the mask 3.
        marks[start / kBlockBytes] = MarksOfKinds(block, carry, n < kBlockBytes ? (uint64_t{1} << n) - 1 : ~uint64_t{0});
    }
}
