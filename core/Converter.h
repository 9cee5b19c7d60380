// The conversion object: the workflow state, the record table and the five commands
// that the main window's buttons run.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/FileIdentity.h"
#include "Results.h"
#include "Platform.h"
#include "write/PointFormats.h"
#include "read/UnusedCoordinates.h"
#include "Record.h"

struct FileResult;

// Column order of the combined file, 0 to 3. Process-wide: the output format dialog
// changes it and the reset keeps it. A converter given an order of its own uses that one.
extern int g_nColumnOrder;

constexpr const char* kFilterMeasure = "*.raw|*.raw|*.*|*.*";
constexpr const char* kFilterCoord = "*.xyz|*.xyz|*.*|*.*";

class ITextEncoder;

class CConverter
{
public:
    explicit CConverter(IConverterPlatform& platform);

    // Commands of the main window's buttons; each runs to completion and reports
    // problems to the user only.
    void OnBrowseMeasure();
    void OnBrowseCoord();
    void OnBrowseOutput();
    void OnStartConvert();
    void OnContinueConvert();

    // The work of the commands once the path is known. Loads are all-or-nothing. A
    // measurement file loaded since the reset, by whatever path, is refused: its points
    // would be added twice (a coordinate file loaded again only sets the same values).
    LoadResult LoadMeasurementFile(const std::string& path);
    LoadResult LoadCoordinateFile(const std::string& path);
    // Writes the combined file in the current column order; on failure the target is
    // left as it was. Refused when the path names a file loaded as input since the reset,
    // by whatever path, or any measurement or coordinate file (the save refuses a file that
    // starts with their identifier): the surveyor's field records are never replaced.
    WriteResult WriteOutputFile(const std::string& path);
    // The same to an open stream (the command line's standard output), refused when it
    // writes to an input file. Nothing reaches the stream unless the whole text is ready;
    // a failure while writing can leave part of it there.
    WriteResult WriteOutputStream(std::FILE* stream);

    // Names and codes are written through `encoder` when one is set (it must outlive its
    // use), as stored otherwise.
    void SetTextEncoder(ITextEncoder* encoder) { m_pTextEncoder = encoder; }
    // Without an encoder, a drawing's names and codes are checked by `check` (the window's
    // converter from its code page): text not valid there refuses the write.
    void SetDrawingTextCheck(ITextEncoder* check) { m_pDrawingCheck = check; }

    // Writes in column order `nOrder` from now on, whatever g_nColumnOrder holds: for
    // several conversions at once, each in the order of its own job. The reset keeps it.
    void SetColumnOrder(int nOrder) { m_nColumnOrder = nOrder; }
    // Writes a DXF drawing, GeoJSON or KML from now on instead of the combined file's text
    // (the column order then does not apply). The window's save picks by the name instead.
    void SetFileFormat(const FileFormat& format) { m_fileFormat = format; }

    // The column order of the next write.
    int ColumnOrder() const { return m_nColumnOrder.value_or(g_nColumnOrder); }

    // What the last successful write produced.
    const WriteSummary& LastWrite() const { return m_lastWrite; }
    // True once "开始转换" has written its file, until the reset or the next attempt.
    bool WrittenSinceReset() const { return m_bWrittenSinceReset; }

    // The line of the measurement file (from 1, the header being line 1) that filled a
    // loaded slot, for telling the user where a point stands.
    long MeasureLine(int slot) const { return m_measureLines[static_cast<size_t>(slot)]; }

    // When on, a coordinate load keeps the lines that it gave to no record, in file order
    // (UnusedCoordinates(), replaced by every accepted load). Off by default.
    void KeepUnusedCoordinates(bool bKeep) { m_bKeepUnusedCoords = bKeep; }
    const CUnusedCoordinates& UnusedCoordinates() const { return m_unusedCoords; }

    int m_bMeasureLoaded;
    int m_bCoordLoaded;
    int m_bOutputChosen;
    int m_nRecordCount;
    RecordTable m_records;
    std::string m_strMeasureFile;
    std::string m_strCoordFile;
    std::string m_strOutputFile;

private:
    // Keeps the path of an accepted input file, which no output may then replace.
    void RememberInput(const std::string& path);
    // Refuses a target that is an input file, builds the text and hands it to `write`.
    WriteResult WriteOutput(const std::optional<FileIdentity>& target,
                            const std::function<FileResult(const std::string&)>& write);

    IConverterPlatform& m_platform;
    WriteSummary m_lastWrite;
    bool m_bWrittenSinceReset = false;
    std::vector<std::string> m_loadedInputs;  // paths of the files loaded since the reset
    std::vector<FileIdentity> m_loadedMeasures;  // the measurement files loaded since the reset
    ITextEncoder* m_pTextEncoder = nullptr;
    ITextEncoder* m_pDrawingCheck = nullptr;
    std::optional<int> m_nColumnOrder;  // none: the process-wide order
    FileFormat m_fileFormat;
    std::array<long, kMaxRecords> m_measureLines{};
    bool m_bKeepUnusedCoords = false;
    CUnusedCoordinates m_unusedCoords;
};
