// The texts that the user reads: the messages of the window and the command line.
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
constexpr const char* kMsgSaveIsFieldRecord = "The save file is a measurement or coordinate file!";
constexpr const char* kMsgAlreadyLoaded = "The file is already loaded!";
// What the command-line converter says, naming the file it was reading or writing, when
// memory ran out (the window shows its unexpected-error box).
constexpr const char* kMsgOutOfMemory = "Out of memory!";
