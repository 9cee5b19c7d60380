// What the commands of the conversion tell their callers: the outcome of a load and of a
// write, with the message the user is shown for it (Results.cpp, from Messages.h's texts).
#pragma once

#include <string>
#include <vector>

// Outcome of loading an input file. A refused file changes nothing.
struct LoadResult
{
    // kUnreadable: the file could not be opened, or reading it failed. kAlreadyLoaded: a
    // measurement file loaded since the reset, by whatever name (its points would be twice).
    enum Status { kOk, kFormError, kTooManyPoints, kUnreadable, kAlreadyLoaded };

    LoadResult() = default;
    LoadResult(Status s, long nLine = 0, std::string why = std::string())
        : status(s), line(nLine), reason(std::move(why))
    {
    }

    Status status = kOk;
    long line = 0;       // the line that could not be read, 0 when the whole file is refused
    std::string reason;  // kUnreadable: the system's words for it, when it gave any

    bool Ok() const { return status == kOk; }
    std::string Message() const;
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
    // kSaveIsFieldRecord: the file there starts as a measurement or coordinate file does.
    enum Status { kOk, kSaveIsInput, kInvalidText, kCannotWrite, kOutsideZone, kSaveIsFieldRecord };

    WriteResult() = default;
    WriteResult(Status s, long nLine = 0, std::string encoding = std::string())
        : status(s), line(nLine), textEncoding(std::move(encoding))
    {
    }

    static WriteResult CannotWrite(std::string why)
    {
        WriteResult result(kCannotWrite);
        result.reason = std::move(why);
        return result;
    }

    Status status = kOk;
    long line = 0;             // kInvalidText, kOutsideZone: the measurement file's line of the point
    std::string textEncoding;  // kInvalidText: the encoding it is not valid in
    std::string reason;        // kCannotWrite: the system's words for it, when it gave any
    std::string zone;          // kOutsideZone: the coordinate system, "EPSG:N"

    bool Ok() const { return status == kOk; }
    explicit operator bool() const { return Ok(); }
    std::string Message() const;
};
