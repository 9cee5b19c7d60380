// telvar-convert --batch: every job of a folder (NAME.raw with NAME.xyz beside it) converted
// into NAME.txt, several jobs at once, each exactly as a single job is.
#pragma once

#include <string>

#include "write/PointFormats.h"

// The most jobs that may run at once: as many saves as the file layer follows at once.
constexpr unsigned kMostJobsAtOnce = 256;

struct BatchOptions
{
    std::string folder;     // where the jobs' input files stand
    std::string outFolder;  // where NAME.txt goes; empty: beside its input files
    unsigned threads = 0;   // jobs converted at once; 0: one per processor, at most 8
    // As for a single job.
    int order = 0;
    bool bReport = false;
    bool bUtf8 = false;
    unsigned codePage = 0;  // with bUtf8: a code page already known to convert
    FileFormat format;      // NAME.txt, NAME.dxf, NAME.geojson or NAME.kml
};

// Converts the folder's jobs, printing one line (or the messages) per job in the order of
// their names, then the total. Returns the exit status: 0 when every job was written, 1 when
// any was refused or could not be written, 130 when the user interrupted the run.
int RunBatch(const BatchOptions& options);
