// The record lines of a measurement data file.
#pragma once

#include <string_view>

bool IsFormatHeader(std::string_view text);

// Reads one line (without its line break) of a measurement data file after the header.
// Returns true when it is a station or sighting line, with the point name and code;
// every other line gives false. The views point into `line`.
//
// Searching bytes for the space and the commas is safe for GBK text: neither byte
// occurs as the second byte of a two-byte character.
bool ParseMeasurementLine(std::string_view line, std::string_view& name, std::string_view& code);
