// The instrument format identifiers that start both input files.
#pragma once

#include <cstddef>
#include <string_view>

constexpr std::string_view kFormatHeaders[] = {"KRT-500 v3.0", "KRT-520 v3.0"};
constexpr size_t kHeaderLength = kFormatHeaders[0].size();
static_assert(kFormatHeaders[1].size() == kHeaderLength, "a coordinate file's header is a fixed number of bytes");

// Whether `text` is exactly one of the identifiers.
inline bool IsFormatHeader(std::string_view text)
{
    for (const std::string_view header : kFormatHeaders)
        if (text == header)
            return true;
    return false;
}
