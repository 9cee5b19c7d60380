// The texts that the user reads and the outcomes of loading and writing that carry them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Record.h"

constexpr const char* kMsgFileForm = "File form error!";
constexpr const char* kMsgSelectFirst = "Select the first file path!";
constexpr const char* kMsgSelectSecond = "Select the second file path!";
constexpr const char* kMsgSelectSave = "Select the save file path!";
namespace detail {
// "Too many points (at most N)!" with N the table's size, made once at compile time.
struct TooManyPointsText
{
    char text[48] = {};

    constexpr TooManyPointsText() : text()
    {
        constexpr std::string_view kBefore = "Too many points (at most ";
        constexpr std::string_view kAfter = ")!";
        size_t n = 0;
        for (const char c : kBefore)
            text[n++] = c;
        char digits[12] = {};
        size_t nDigits = 0;
        for (int value = kMaxRecords; value > 0; value /= 10)
            digits[nDigits++] = static_cast<char>('0' + value % 10);
        while (nDigits > 0)
            text[n++] = digits[--nDigits];
        for (const char c : kAfter)
            text[n++] = c;
    }
};
inline constexpr TooManyPointsText kTooManyPoints{};
}  // namespace detail

constexpr const char* kMsgTooManyPoints = detail::kTooManyPoints.text;
constexpr const char* kMsgCannotOpen = "Cannot open the file!";
constexpr const char* kMsgCannotWrite = "Cannot write the save file!";
constexpr const char* kMsgSaveIsInput = "The save file is one of the input files!";
// What the command-line converter says, naming the file it was reading or writing, when
// memory ran out (the window shows its unexpected-error box).
constexpr const char* kMsgOutOfMemory = "Out of memory!";

// Outcome of loading an input file. A refused file changes nothing.
struct LoadResult
{
    // kUnreadable: the file could not be opened, or reading it failed.
    enum Status { kOk, kFormError, kTooManyPoints, kUnreadable };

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
    enum Status { kOk, kSaveIsInput, kInvalidText, kCannotWrite };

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
    long line = 0;             // kInvalidText: the measurement file's line of the text
    std::string textEncoding;  // kInvalidText: the encoding it is not valid in
    std::string reason;        // kCannotWrite: the system's words for it, when it gave any

    bool Ok() const { return status == kOk; }
    explicit operator bool() const { return Ok(); }
    std::string Message() const;
};
