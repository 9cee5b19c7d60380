// The three-decimal number writer's integer path against std::to_chars and the C library's
// "%.3f" on arbitrary doubles: each 8 bytes of the input is a double, taken as it is, at
// each sign, and with its exponent moved into the path's range by the next byte.
#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "read/NumberText.h"

namespace {
void Check(double value)
{
    std::string fast, full;
    AppendFixed3(fast, value);
    AppendFixed3InFull(full, value);
    FUZZ_CHECK(fast == full, fast + " against " + full);
    if (std::isfinite(value)) {
        char text[400];
        std::snprintf(text, sizeof text, "%.3f", value);
        FUZZ_CHECK(fast == text, fast + " against printf's " + text);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + 8 <= size; at += 8) {
        double value;
        std::memcpy(&value, data + at, sizeof value);
        Check(value);
        Check(-value);
        if (std::isfinite(value) && value != 0) {
            // A significand of the input, at an exponent of 2^-80 to 2^55.
            const int exponent = at + 8 < size ? data[at + 8] % 136 - 80 : 0;
            int own;
            const double moved = std::ldexp(std::frexp(value, &own), exponent);
            Check(moved);
            Check(std::nextafter(moved, 0.0));
            Check(std::nextafter(moved, INFINITY));
        }
    }
    return 0;
}
