// The combined output file: one line per point, five fields joined by ",", CR LF.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Messages.h"
#include "Record.h"

// Appends the line of one record in the given column order (0 to 3; any other value is
// written as 3), with its line break. A record without coordinates gets three empty fields.
void AppendOutputLine(std::string& out, const CRecord& record, int order);

// Converts names and codes into another encoding for the combined file (the command line's
// UTF-8 output). Without one the text takes text byte for byte; converters are platform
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

// The combined file for a record table, built whole before anything is written.
struct CombinedOutput
{
    std::string text;
    // The records as written: one without coordinates of its own holds those of the nearest
    // record of its name that has them (looking back first, then forward).
    std::vector<CRecord> resolved;
    WriteSummary summary;
    // Set when the encoder refused the name or code of this slot; the text is then unusable.
    std::optional<int> invalidTextSlot;
};

// Builds the combined file for records [0, count) in column order `order`, names and codes
// through `encoder` when one is given. The records themselves are not changed.
CombinedOutput BuildCombinedOutput(const CRecord* records, int count, int order, ITextEncoder* encoder);
