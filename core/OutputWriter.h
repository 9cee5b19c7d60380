// The combined output file: one line per point, five fields joined by ",", CR LF.
#pragma once

#include <string>

#include "Record.h"

// Appends the line of one record in the given column order (0 to 3; any other value is
// written as 3), with its line break. A record without coordinates gets three empty fields.
void AppendOutputLine(std::string& out, const CRecord& record, int order);

// Converts names and codes into another encoding for the combined file (the command line's
// UTF-8 output). Without one the writer copies text byte for byte; converters are platform
// code and live outside the core.
class ITextEncoder
{
public:
    virtual ~ITextEncoder() = default;

    // Bytes that start the file (a byte-order mark), possibly none.
    virtual std::string Prefix() const = 0;
    // Converts one name or code; false when it is not valid text in the source encoding.
    virtual bool Encode(const std::string& text, std::string& out) = 0;
    // The source encoding as the user names it, for the message about invalid text.
    virtual std::string SourceName() const = 0;
};

// Writes `text` to `path` through a temporary file beside it that replaces the target only
// when complete: on any failure the target is untouched and no temporary file is left.
bool WriteFileReplacing(const std::string& path, const std::string& text);
