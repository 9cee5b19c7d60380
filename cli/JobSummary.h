// What telvar-convert prints for a job that was written: the summary line and, with
// --report, the points without coordinates and the unused coordinate lines.
#pragma once

#include <string>

class CConverter;

// The lines for the last write of `converter` to the output that messages call `outputName`.
std::string JobSummary(const CConverter& converter, const std::string& outputName, bool bReport);
