// What telvar-convert prints for a job that was written: the summary line and, with
// --report, the points without coordinates and the unused coordinate lines.
#pragma once

#include <cstdio>
#include <new>
#include <string>

#include "CliPlatform.h"
#include "Messages.h"

class CConverter;
class CUnusedCoordinates;

// Runs one step of a job (a load, the write). Memory that runs out is a message like any
// other failure, naming `file`, the file at hand; nothing is written then. False once the
// job has failed.
template <class Step> bool RunJobStep(CCliPlatform& platform, const std::string& file, const Step& step)
{
    try {
        step();
    } catch (const std::bad_alloc&) {
        platform.Report(file, kMsgOutOfMemory);
    }
    return !platform.Failed();
}

// The lines for the last write of `converter` to the output that messages call `outputName`:
// the summary and, with the report, the points without coordinates.
std::string JobSummary(const CConverter& converter, const std::string& outputName, bool bReport);

// The report's last part, the coordinate lines that matched no point, printed to `stream` as
// they are read again from their file: there may be millions. A file that cannot be read
// again as it was is refused with its reason.
LoadResult PrintUnusedCoordinates(const CUnusedCoordinates& unused, std::FILE* stream);
