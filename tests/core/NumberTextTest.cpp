// The decimal reader's short path against the full conversion: guards for changes made
// for speed or found by fuzzing.
#include "NumberText.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "simd/Kernels.h"

namespace {

// Loading coordinate files reads most numbers through a short inline path (few digits, no
// exponent). It must give bit for bit what the full conversion gives, at and around the
// limits where it hands over: digit count, exactness of the digits, exponents, signs.
TEST(DecimalNumberShortPath, AgreesWithTheFullConversion)
{
    const char* const cases[] = {
        "0",
        "-0",
        "-0.0",
        "0.000",
        "-.0",
        "12.",
        ".5",
        "-.5",
        "7,",
        "3863609.832",
        "418597.754,1",
        "-188.389 ",
        "0.1",
        "0.3",
        "2.675",
        "1.0005",
        "123456789012345",
        "12345678901234.5",
        "0.000000000000001",
        "999999999999999",
        "9999999999999999",
        "1234567890123456",
        "9007199254740993",
        "9007199254740992",
        "1.23456789012345",
        "1.234567890123456",
        "100000000000000000000000",
        "0.0000000000000000000000001",
        "000000000000000000001.5",
        "1.500000000000000000000",
        "1e5",
        "1E5",
        "1.5e-3,",
        "12e",
        "+3.25",
        " 4.5",
        "\t-6.75",
        " \t 12345678901234.5",
        "-0",
        "-0.000",
        ".",
        "-",
        "+-1",
        "1.2.3",
        "1e+",
        "1.5E+2 ",
        "1e-5x",
        "1.7976931348623157e308",
        "4.9e-324",
        "2e-324",
        "9007199254740993.5",
        "2.2250738585072014",
        "1.00000000000000011102230246251565",
    };
    for (const char* c : cases) {
        std::string_view shortText = c;
        std::string_view fullText = c;
        double shortValue = -99.0;
        double fullValue = -99.0;
        const bool bShort = telvar_test::ReadDecimal(shortText, shortValue);
        const bool bFull = ReadDecimalInFull(fullText, fullValue);
        ASSERT_EQ(bShort, bFull) << c;
        if (!bFull)
            continue;
        EXPECT_EQ(std::memcmp(&shortValue, &fullValue, sizeof(double)), 0)
            << c << ": " << shortValue << " instead of " << fullValue;
        EXPECT_EQ(shortText, fullText) << c;
    }
}

// Whether ScanDecimal reads all of `text` but white space, as one number without exponent.
bool IsWholePlainNumber(const std::string& text)
{
    DecimalParts parts;
    if (!ScanDecimal(text, parts) || parts.HasExponent())
        return false;
    for (size_t i = parts.end; i < text.size(); ++i)
        if (!IsBlankChar(text[i]))
            return false;
    return true;
}

// What the marks' test makes of the three fields, marked as the kernels mark them, with the
// line's end after them.
bool PlainInMarks(const std::string& x, const std::string& y, const std::string& z)
{
    ByteKinds kinds;
    const std::string line = x + kFieldSeparator + y + kFieldSeparator + z + '\n';
    for (size_t i = 0; i < line.size(); ++i) {
        const uint64_t bit = uint64_t{1} << i;
        kinds.lineFeeds |= line[i] == '\n' ? bit : 0;
        kinds.separators |= line[i] == kFieldSeparator ? bit : 0;
        kinds.digits |= IsDigitByte(line[i]) ? bit : 0;
        kinds.points |= line[i] == kDecimalPoint ? bit : 0;
        kinds.signs |= IsSignByte(line[i]) ? bit : 0;
        kinds.blanks |= IsBlankChar(line[i]) ? bit : 0;
    }
    NumberRunCarry carry;
    const BlockMarks marks = MarksOfKinds(kinds, carry, (uint64_t{1} << line.size()) - 1);
    const uint64_t end = uint64_t{1} << (line.size() - 1);
    return ArePlainNumbersInMarks(end - 1, end, marks);
}

// The coordinate reader takes a line whose marks show three plain numbers without reading
// them, and reads their values only for points it keeps: the marks' test must take exactly
// the fields the grammar reads whole without an exponent, or a line would be taken that the
// grammar refuses (values read from a bad line) or refused that it takes (a fast path lost).
// Every text of up to six bytes from those a field may hold, in each of the three fields,
// then random fields of up to nine bytes together.
TEST(DecimalNumber, MarksTakeExactlyThePlainNumbersTheGrammarReads)
{
    const char alphabet[] = "05.-+ eX";
    const size_t n = sizeof alphabet - 1;
    for (size_t length = 0, count = 1; length <= 6; ++length, count *= n) {
        for (size_t code = 0; code < count; ++code) {
            std::string text;
            for (size_t c = code, i = 0; i < length; ++i, c /= n)
                text += alphabet[c % n];
            const bool bWhole = IsWholePlainNumber(text);
            ASSERT_EQ(PlainInMarks(text, "1", "2"), bWhole) << '"' << text << '"';
            ASSERT_EQ(PlainInMarks(" -1. ", text, "2"), bWhole) << '"' << text << '"';
            ASSERT_EQ(PlainInMarks("1", ".2", text), bWhole) << '"' << text << '"';
        }
    }
    uint64_t state = 12345;
    const auto next = [&state](size_t below) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<size_t>(state >> 33) % below;
    };
    for (int i = 0; i < 300000; ++i) {
        std::string fields[3];
        for (std::string& field : fields)
            for (size_t length = next(10); field.size() < length;)
                field += alphabet[next(n)];
        const bool bWhole =
            IsWholePlainNumber(fields[0]) && IsWholePlainNumber(fields[1]) && IsWholePlainNumber(fields[2]);
        ASSERT_EQ(PlainInMarks(fields[0], fields[1], fields[2]), bWhole)
            << '"' << fields[0] << '"' << fields[1] << '"' << fields[2] << '"';
    }
}

}  // namespace
