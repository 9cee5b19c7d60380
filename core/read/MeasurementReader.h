// The measurement data file: its header and its station and sighting lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "LineReader.h"
#include "Record.h"

// Reads one line (without its line break) of a measurement data file after the header.
// Returns true when it is a station or sighting line, with the point name and code;
// every other line gives false. The views point into `line`.
//
// Searching bytes for the space and the commas is safe for GBK text: neither byte
// occurs as the second byte of a two-byte character.
bool ParseMeasurementLine(std::string_view line, std::string_view& name, std::string_view& code);
// The same, with the line's tag.
bool ParseMeasurementLine(std::string_view line, std::string_view& name, std::string_view& code, RecordTag& tag);

// A station or sighting line as the reader gives it.
struct MeasurementRecord
{
    std::string_view name;  // valid until the reader's next call
    std::string_view code;
    long line = 0;  // counted from 1, the header being line 1
    RecordTag tag = RecordTag::kNone;
};

// Reads a measurement file line by line, passing over the lines that cannot be records
// a block at a time; memory stays at one buffer plus the record lines' own text.
class CMeasurementReader
{
public:
    explicit CMeasurementReader(std::FILE* file, size_t bufferSize = CLineReader::kBufferSize);

    // Whether the file starts with a line that is exactly a format identifier, decided
    // from its first bytes and line break. Read failures show in Failed().
    bool ReadHeader();
    // The next station or sighting line; false at the end of the text or when reading
    // failed (then Failed() is true).
    bool Next(MeasurementRecord& record);
    bool Failed() const { return m_reader.Failed(); }
    int Error() const { return m_reader.Error(); }

private:
    CLineReader m_reader;
    const struct KernelTable* m_pKernels = nullptr;  // picked at the first line
    std::string m_strLine;                           // a record line longer than the buffer
};
