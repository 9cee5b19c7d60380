// The combined output file: one line per point, five fields joined by ",", CR LF.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Results.h"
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

// What the written records become: the combined file's lines, or another program's format
// built from the same records by the same rule.
class IOutputFormat
{
public:
    virtual ~IOutputFormat() = default;

    // The text before the first record; `encoder` converts names and codes when there is one.
    virtual void Begin(std::string& out, const ITextEncoder* encoder) = 0;
    // One record as written: coordinates resolved, name and code converted. False when the
    // format cannot place its coordinates (outside the coordinate system's zone).
    virtual bool Append(std::string& out, const CRecord& record) = 0;
    // The text after the last record.
    virtual void End(std::string& out) = 0;
    // False for a format that writes names and codes in their own code page: the encoder
    // then only checks that they are valid text in it.
    virtual bool WritesEncodedText() const { return true; }
};

// The combined file's lines in one column order, after the encoder's prefix.
class CTextLines : public IOutputFormat
{
public:
    explicit CTextLines(int order) : m_nOrder(order) {}

    void Begin(std::string& out, const ITextEncoder* encoder) override;
    bool Append(std::string& out, const CRecord& record) override
    {
        AppendOutputLine(out, record, m_nOrder);
        return true;
    }
    void End(std::string&) override {}

private:
    int m_nOrder;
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
    // Set when the format could not place the coordinates of this slot; the text is unusable.
    std::optional<int> outsideZoneSlot;
};

// The same records by the same rule in `format`: the file's text, the records as written
// and the summary are those of the combined file.
CombinedOutput BuildOutput(const CRecord* records, int count, IOutputFormat& format, ITextEncoder* encoder);
