// The decimal reader's short path against the full conversion: guards for changes made
// for speed or found by fuzzing.
#include "NumberText.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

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

}  // namespace
