// The combined output file: one line per point, five fields joined by ",", CR LF.
#pragma once

#include <string>

#include "Record.h"

// Appends the line of one record in the given column order (0 to 3; any other value is
// written as 3), with its line break. A record without coordinates gets three empty fields.
void AppendOutputLine(std::string& out, const CRecord& record, int order);

// Writes `text` to `path` through a temporary file beside it that replaces the target only
// when complete: on any failure the target is untouched and no temporary file is left.
bool WriteFileReplacing(const std::string& path, const std::string& text);
