// The fast kernels against their scalar twin.
#include "simd/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "TextInBuffer.h"
#include "TwinCheck.h"

namespace {
// Each fast kernel must mark every byte as the scalar twin does, wherever the text starts
// and ends against the blocks: every byte value, and the bytes that decide a point line.
TEST(Kernels, MarksAgreeWithTheScalarTwin)
{
    std::mt19937 random(11);
    const std::string alphabet = "0123456789.,-+ \t\v\f\r\n\n,eEx";
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 300, ' ');
        for (char& c : text)
            c = random() % 8 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        const telvar_test::TextInBuffer buffered(text);
        for (size_t from = 0; from < std::min<size_t>(text.size(), 3); ++from)
            ASSERT_EQ(telvar_test::MarkTwinsDiffer(buffered.View().substr(from)), "") << text;
    }
}

}  // namespace
