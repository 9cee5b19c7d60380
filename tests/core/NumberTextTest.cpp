// The decimal reader's short path against the full conversion: guards for changes made
// for speed or found by fuzzing.
#include "read/NumberText.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "read/CoordinateReader.h"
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

TEST(DecimalNumber, ReadsOnlyFiniteDecimals)
{
    const struct
    {
        const char* text;
        bool bOk;
        double value;
        const char* rest;
    } cases[] = {
        {"12", true, 12.0, ""},
        {"12.", true, 12.0, ""},
        {".5", true, 0.5, ""},
        {"  -1.25e3,", true, -1250.0, ","},
        {"+4E-2 ", true, 0.04, " "},
        {"\t7", true, 7.0, ""},
        {"1e-999", true, 0.0, ""},
        {"0.000", true, 0.0, ""},
        {"2345678.123456789", true, 2345678.123456789, ""},
        {".", false, 0, ""},
        {"-", false, 0, ""},
        {"", false, 0, ""},
        {"1e", false, 0, ""},
        {"1e+", false, 0, ""},
        {"inf", false, 0, ""},
        {"nan", false, 0, ""},
        {"0x1p3", true, 0.0, "x1p3"},  // the number is the 0; the caller refuses the "x"
        {"1e999", false, 0, ""},
        {"-1e400", false, 0, ""},
        {"99999999999999999999999999999999999999e300", false, 0, ""},
        {"0.0000000000000000000000000000000000000000001e-300", true, 0.0, ""},
        {"1,5", true, 1.0, ",5"},
    };
    for (const auto& c : cases) {
        std::string_view text = c.text;
        double value = -99.0;
        EXPECT_EQ(telvar_test::ReadDecimal(text, value), c.bOk) << c.text;
        if (c.bOk) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(text, c.rest) << c.text;
        }
    }
}

// What the full reader makes of a number as the X field of a line: the line's kind and,
// for a point, the value's bits.
std::string ReadAsX(const std::string& number)
{
    PointLine point;
    const PointLineKind kind = ParsePointLine("," + number + ",0,0", point);
    if (kind != PointLineKind::kPoint)
        return "not a point";
    const double value = point.x.Value();
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}

std::string Summed(const std::string& number)
{
    CNumberSummary summary;
    for (const char c : number)
        summary.Add(c);
    std::string text;
    summary.AppendText(text);
    return text;
}

// The exact decimal text of 2^-k: 5^k, its last digit k places after the point.
std::string PowerOfHalf(int k)
{
    std::string digits = "1";  // 5^k, most significant digit first
    for (int i = 0; i < k; ++i) {
        int carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const int d = (*it - '0') * 5 + carry;
            *it = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
        if (carry)
            digits.insert(digits.begin(), static_cast<char>('0' + carry));
    }
    return "0." + std::string(static_cast<size_t>(k) - digits.size(), '0') + digits;
}

// Far out of range, the place of the first nonzero digit decides between zero and
// refusing, however many digits and exponent digits it takes: a number of millions of
// digits whose exponent of millions undoes them is tiny, or huge. Read whole and read as a
// line of a coordinate file, a million digits at a time.
TEST(DecimalNumber, ManyDigitsAgainstAnExponentOfMillions)
{
    const std::string manyZeros(2000000, '0');
    const struct
    {
        std::string text;
        const char* want;  // "0": read as zero; "refused"
    } cases[] = {
        {"1" + manyZeros + "e-3000000", "0"},         // 10^(2000000 - 3000000)
        {"0." + manyZeros + "1e3000000", "refused"},  // 10^(3000000 - 2000001)
        {"1" + manyZeros + "e-1500000", "refused"},   // 10^500000
        {"0." + manyZeros + "1e1500000", "0"},        // 10^-500001
        {"-1" + manyZeros + "e-" + std::string(20, '9'), "0"},
    };
    for (const auto& c : cases) {
        std::string_view text = c.text;
        double value = -99.0;
        const bool bRead = telvar_test::ReadDecimal(text, value);
        EXPECT_EQ(bRead ? (value == 0.0 ? "0" : "other") : "refused", std::string(c.want)) << c.text.substr(0, 40);
        EXPECT_EQ(ReadAsX(Summed(c.text)), ReadAsX(c.text)) << c.text.substr(0, 40);
    }
}

// A number of any length summed up reads as its whole text: every text of up to six bytes
// from the bytes a number field may hold, and long ones whose rounding is decided past the
// 800th digit, whose exponent makes up for their length, or which are out of range.
TEST(NumberSummary, ReadsAsTheWholeText)
{
    const char alphabet[] = "05.e-+ E\t";
    const size_t n = sizeof alphabet - 1;
    for (size_t length = 0; length <= 6; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i)
            count *= n;
        for (size_t code = 0; code < count; ++code) {
            std::string number;
            for (size_t c = code, i = 0; i < length; ++i, c /= n)
                number += alphabet[c % n];
            ASSERT_EQ(ReadAsX(Summed(number)), ReadAsX(number)) << '"' << number << '"';
        }
    }

    const std::string zeros(200000, '0');
    const std::string manyZeros(2000000, '0');
    const std::string halfUlpAboveOne = "1.00000000000000011102230246251565404236316680908203125";
    const std::string halfTiniest = PowerOfHalf(1075);  // between 0 and the smallest subnormal
    const std::string cases[] = {
        halfUlpAboveOne,  // a tie: to even, 1
        halfUlpAboveOne + std::string(2000, '0'),
        halfUlpAboveOne + std::string(2000, '0') + "1",  // just above the tie: rounds up
        "-" + halfUlpAboveOne + std::string(800, '0') + "1 ",
        halfTiniest,  // the tie rounds to zero, which is out of range: zero
        halfTiniest + "000001",
        halfTiniest.substr(0, halfTiniest.size() - 1) + "4999e0",
        std::string(900, '9') + "." + std::string(900, '9'),
        "1" + zeros + "e-200000",
        "0." + zeros + "15e+200001",
        "-000" + zeros + "." + zeros + "25E200002",
        "0." + zeros + "e999999999999999999999999",
        "1e" + std::string(50, '9'),
        "1e-" + std::string(50, '9'),
        " +1" + std::string(310, '0') + " ",
        "1" + std::string(308, '0') + "." + zeros,
        // Out of range by far, where the digits outweigh an exponent of millions.
        "1" + manyZeros + "e-10000000",
        "0." + manyZeros + "1e10000000",
        "1" + zeros + "e-1000000",
        "0." + zeros + "1e1000000",
        std::string(300000, '7'),
        "1" + zeros + ".5.",
        "1" + zeros + "e",
        "-" + zeros + "e+",
        "." + zeros + "e5 1",
        // More parts than a number has, and white space however long around one.
        "1 1 1 1 1 1 1 1 1 1",
        "1.2.3.4.5.6.7.8.9.0",
        std::string(40, '+') + "1",
        "1" + std::string(40, '.'),
        std::string(40, ' ') + "-1.5" + std::string(40, ' '),
        std::string(40, ' ') + "-1" + zeros + ".5" + std::string(40, '\t'),
    };
    for (const std::string& number : cases) {
        const std::string summed = Summed(number);
        EXPECT_LT(summed.size(), 850u);
        EXPECT_EQ(ReadAsX(summed), ReadAsX(number)) << number.substr(0, 60) << "... of " << number.size();
    }
}

}  // namespace
