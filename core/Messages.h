// The texts that the user reads and the outcomes of loading and writing that carry them.
#pragma once

#include <string>
#include <utility>
#include <vector>

constexpr const char* kMsgFileForm = "File form error!";
constexpr const char* kMsgSelectFirst = "Select the first file path!";
constexpr const char* kMsgSelectSecond = "Select the second file path!";
constexpr const char* kMsgSelectSave = "Select the save file path!";
constexpr const char* kMsgTooManyPoints = "Too many points (at most 1000)!";
constexpr const char* kMsgCannotOpen = "Cannot open the file!";
constexpr const char* kMsgCannotWrite = "Cannot write the save file!";
constexpr const char* kMsgSaveIsInput = "The save file is one of the input files!";

// Outcome of loading an input file. A refused file changes nothing.
struct LoadResult
{
    enum Status { kOk, kFormError, kTooManyPoints, kCannotOpen };

    Status status = kOk;
    long line = 0;  // the line that could not be read, 0 when the whole file is refused

    bool Ok() const { return status == kOk; }
    std::string Message() const;
};

// A coordinate line that the matching gave to no record.
struct UnusedCoordinate
{
    std::string name;  // the bytes before the first comma, as in the file
    long line = 0;     // counted from 1, the header being line 1
};

struct WriteSummary
{
    int nWritten = 0;                     // lines in the file
    std::vector<int> slotsWithoutCoords;  // records written with empty coordinate fields, in file order

    int WithoutCoords() const { return static_cast<int>(slotsWithoutCoords.size()); }
};

// Outcome of writing the combined file. A refused or failed write changes nothing.
struct WriteResult
{
    enum Status { kOk, kSaveIsInput, kInvalidText, kCannotWrite };

    WriteResult() = default;
    WriteResult(Status s, long nLine = 0, std::string encoding = std::string())
        : status(s), line(nLine), textEncoding(std::move(encoding))
    {
    }

    Status status = kOk;
    long line = 0;             // kInvalidText: the measurement file's line of the text
    std::string textEncoding;  // kInvalidText: the encoding it is not valid in

    bool Ok() const { return status == kOk; }
    explicit operator bool() const { return Ok(); }
    std::string Message() const;
};
