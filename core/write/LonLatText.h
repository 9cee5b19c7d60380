// What GeoJSON and KML write alike: UTF-8 read a character at a time, and longitude,
// latitude and height.
#pragma once

#include <cstddef>
#include <string>

#include "geo/TransverseMercator.h"

namespace lonlat_text {

// The next character of UTF-8 text at `i`, its length in `length`: U+FFFD for a byte that
// starts no valid sequence (overlong forms and surrogates included), which then is one byte
// long. The encoders deliver valid UTF-8; this keeps the files valid whatever they are given.
char32_t NextCodePoint(const std::string& text, size_t i, size_t& length);
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Longitude, latitude and height as both formats write them, "," between.
void AppendLonLatHeight(std::string& out, const GeoPoint& point, double height);

}  // namespace lonlat_text
