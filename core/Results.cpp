/*
 * Turns the status of a load or a write into the text shown to the user, which is empty on
 * success. The system's own words stay in the reason field and are not part of the text.
 */
#include "Messages.h"
#include "Results.h"

std::string LoadResult::Message() const
{
    switch (status) {
    case kOk:
        return std::string();
    case kFormError:
        if (line > 0)
            return "File form error at line " + std::to_string(line) + "!";
        return kMsgFileForm;
    case kTooManyPoints:
        return kMsgTooManyPoints;
    case kUnreadable:
        return kMsgCannotOpen;
    case kAlreadyLoaded:
        return kMsgAlreadyLoaded;
    }
    // Reached only when status holds a value that is none of the enumerators, as each of those
    // returns above.
    return kMsgFileForm;
}

std::string WriteResult::Message() const
{
    switch (status) {
    case kOk:
        return std::string();
    case kSaveIsInput:
        return kMsgSaveIsInput;
    case kSaveIsFieldRecord:
        return kMsgSaveIsFieldRecord;
    case kInvalidText:
        return "Text at line " + std::to_string(line) + " is not valid in code page " + textEncoding + "!";
    case kCannotWrite:
        return kMsgCannotWrite;
    case kOutsideZone:
        return "The point at line " + std::to_string(line) + " lies outside the zone of " + zone +
               ": is it the job's coordinate system?";
    }
    return kMsgCannotWrite;
}
