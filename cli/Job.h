// One job of telvar-convert, the single job and each job of a batch alike: the commands of
// the window in their order, the write, and what is printed for it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Results.h"
#include "write/PointFormats.h"
#include "read/UnusedCoordinates.h"

class ITextEncoder;

// How the jobs of a run are converted.
struct JobOptions
{
    int order = 0;
    bool bReport = false;
    FileFormat format;
    ITextEncoder* pEncoder = nullptr;  // --utf8: the text converter of the job's thread
};

// A job's files. An output "-" is standard output.
struct JobFiles
{
    std::string raw;
    std::string xyz;
    std::string out;
};

// What a job leaves to be printed.
struct JobOutcome
{
    bool bWritten = false;
    std::string summary;   // the summary line and, with the report, the points without coordinates
    std::string messages;  // the refusals and failures, a line each naming its file
    bool bStdoutFailed = false;  // the text went to standard output and could not be written
    // The report's unused coordinate lines, read again from their file when printed.
    std::string xyz;
    CUnusedCoordinates unused;
    // With the report, the points without coordinates (name, measurement line) and the code
    // page of their names: the unused lines are searched for typing slips of them.
    std::vector<std::pair<std::string, long>> withoutCoords;
    unsigned codePage = 936;
};

// Checks a job's output just before it is written: a message refusing it, or an empty one.
using OutputCheck = std::function<std::string(const std::string& out)>;

// Runs a job: the three commands and the write, with the checks and messages of the window
// and the command line. Memory that runs out is a message like any other failure, naming the
// file at hand; nothing is written then.
JobOutcome RunJob(const JobFiles& files, const JobOptions& options, const OutputCheck& check = OutputCheck());

// Prints what a written job says to `out`: its summary and, with the report, the unused
// coordinate lines, read again from their file (there may be millions). False, with its
// message added to the outcome's, when that file cannot be read again as it was.
bool PrintJobSummary(JobOutcome& outcome, bool bReport, std::FILE* out);
