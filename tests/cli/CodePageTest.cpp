// The converter from code page 936 to UTF-8 gives the same text on every build: the Windows
// builds convert with MultiByteToWideChar, the others with iconv and the private-use places
// that the C library's table lacks. Each build's conversion of every byte and every two-byte
// sequence is held to the same digests, taken from the Windows build under Wine, so that a
// difference of either build shows here, by its lead byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "TextEncoding.h"

namespace {
// FNV-1a, 64 bits.
void Mix(uint64_t& hash, const std::string& bytes)
{
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
}

// The digest of one row: every sequence `prefix` + each byte from 0x00 to 0xFF, its UTF-8 or
// "-" when refused, each ended by a NUL.
uint64_t RowDigest(ITextEncoder& encoder, const std::string& prefix)
{
    uint64_t hash = 0xCBF29CE484222325ULL;
    std::string out;
    for (int b = 0; b < 256; ++b) {
        const std::string in = prefix + static_cast<char>(b);
        Mix(hash, encoder.Encode(in, out) ? out : std::string("-"));
        Mix(hash, std::string(1, '\0'));
    }
    return hash;
}

// The rows: the single bytes first, then each lead byte 0x81 to 0xFE with every second byte.
constexpr uint64_t kCp936Rows[127] = {
#include "Cp936Digests.inc"
};

TEST(CodePage936, EveryBuildConvertsEverySequenceAsWindowsDoes)
{
    const std::unique_ptr<ITextEncoder> encoder = OpenUtf8Encoder(936);
    ASSERT_NE(encoder, nullptr);
    std::string table;  // the whole table in the source's form, printed when a row differs
    int nDiffering = 0;
    for (int row = 0; row < 127; ++row) {
        const std::string prefix = row == 0 ? std::string() : std::string(1, static_cast<char>(0x80 + row));
        const uint64_t digest = RowDigest(*encoder, prefix);
        char line[64];
        std::snprintf(line, sizeof line, "0x%016llXULL,  // %s\n", static_cast<unsigned long long>(digest),
                      row == 0 ? "single bytes" : (std::to_string(0x80 + row)).c_str());
        table += line;
        if (digest != kCp936Rows[row]) {
            ++nDiffering;
            ADD_FAILURE() << (row == 0 ? std::string("the single bytes") : "lead byte " + std::to_string(0x80 + row))
                          << " convert otherwise than on Windows";
        }
    }
    if (nDiffering > 0)
        std::printf("this build's rows:\n%s", table.c_str());
}

// The places the C library lacks, and their neighbours that it has: each row's edges.
TEST(CodePage936, GbksUserDefinedAreasArePrivateUseCharacters)
{
    const std::unique_ptr<ITextEncoder> encoder = OpenUtf8Encoder(936);
    ASSERT_NE(encoder, nullptr);
    const struct
    {
        const char* bytes;
        const char* utf8;  // nullptr: refused
    } cases[] = {
        {"\xAA\xA1", "\xEE\x80\x80"},                    // U+E000, the first user-defined place
        {"\xAF\xFE", "\xEE\x88\xB3"},                    // U+E233
        {"\xF8\xA1", "\xEE\x88\xB4"},                    // U+E234
        {"\xFE\xFE", "\xEE\x93\x85"},                    // U+E4C5
        {"\xA1\x40", "\xEE\x93\x86"},                    // U+E4C6
        {"\xA7\xA0", "\xEE\x9D\xA5"},                    // U+E765
        {"\xA2\xAB", "\xEE\x9D\xA6"},                    // U+E766, an unassigned place among symbols
        {"\xFE\xA0", "\xEE\xA1\xA4"},                    // U+E864, the last
        {"\xB0\xA1", "\xE5\x95\x8A"},                    // U+554A, GB2312's first hanzi
        {"A\xAA\xA1" "B\xFE\xFE\xB0\xA1", "A\xEE\x80\x80" "B\xEE\x93\x85\xE5\x95\x8A"},
        {"\xAA\xA1\x81", nullptr},                       // a lead byte at the end
        {"\xAA\r", nullptr},                             // a lead byte before a control byte
        {"\xAA\xA1\xFF", nullptr},
    };
    for (const auto& c : cases) {
        std::string out;
        const bool bOk = encoder->Encode(c.bytes, out);
        EXPECT_EQ(bOk, c.utf8 != nullptr) << c.bytes;
        if (bOk && c.utf8) {
            EXPECT_EQ(out, c.utf8) << c.bytes;
        }
    }
}

// UTF-8 as Windows takes it, on every build: glibc's converter would let the forms of
// numbers beyond U+10FFFF through.
TEST(CodePage65001, EveryBuildRefusesWhatIsNotUtf8)
{
    const std::unique_ptr<ITextEncoder> encoder = OpenUtf8Encoder(65001);
    ASSERT_NE(encoder, nullptr);
    const struct
    {
        const char* bytes;
        bool bValid;
    } cases[] = {
        {"\xEF\xBF\xBF", true},          // U+FFFF, a noncharacter but UTF-8
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xEE\x80\x80", true},          // U+E000
        {"\xF4\x90\x80\x80", false},     // beyond U+10FFFF
        {"\xF4\x9A\xA0\xBD", false},
        {"\xF8\x88\x80\x80\x80", false}, // a five-byte form
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xC0\xAF", false},              // overlong
        {"\xE0\x80\xAF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"A\xE4\xB8", false},             // cut off
        {"\x80", false},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(encoder->Encode(c.bytes, out), c.bValid) << c.bytes;
        if (c.bValid) {
            EXPECT_EQ(out, c.bytes);
        }
    }
}
}  // namespace
