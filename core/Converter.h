// The conversion object: the workflow state, the record table and the five commands
// that the main window's buttons run.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Platform.h"
#include "Record.h"

// Column order of the combined file, 0 to 3. Process-wide: the output format dialog
// changes it and the reset keeps it.
extern int g_nOutputFormat;

constexpr int kMaxRecords = 1000;

// The two instrument format identifiers that start both input files.
constexpr const char* kHeaderKrt500 = "KRT-500 v3.0";
constexpr const char* kHeaderKrt520 = "KRT-520 v3.0";

constexpr const char* kFilterMeasure = "*.raw|*.raw|*.*|*.*";
constexpr const char* kFilterCoord = "*.xyz|*.xyz|*.*|*.*";
constexpr const char* kFilterOutput = "*.txt|*.txt";
constexpr const char* kOutputExtension = "txt";

constexpr const char* kMsgFileForm = "File form error!";
constexpr const char* kMsgSelectFirst = "Select the first file path!";
constexpr const char* kMsgSelectSecond = "Select the second file path!";
constexpr const char* kMsgSelectSave = "Select the save file path!";
constexpr const char* kMsgTooManyPoints = "Too many points (at most 1000)!";
constexpr const char* kMsgCannotOpen = "Cannot open the file!";
constexpr const char* kMsgCannotWrite = "Cannot write the save file!";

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
    int nWritten = 0;        // lines in the file
    int nWithoutCoords = 0;  // of them, lines with empty coordinate fields
};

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

    // The work of the commands once the path is known. Loads are all-or-nothing.
    LoadResult LoadMeasurementFile(const std::string& path);
    LoadResult LoadCoordinateFile(const std::string& path);
    // Writes the combined file in the current column order; on failure the target is
    // left as it was and false is returned.
    bool WriteOutputFile(const std::string& path);

    // What the last successful write produced.
    const WriteSummary& LastWrite() const { return m_lastWrite; }

    // The line of the measurement file (from 1, the header being line 1) that filled a
    // loaded slot, for telling the user where a point stands.
    long MeasureLine(int slot) const { return m_measureLines[static_cast<size_t>(slot)]; }

    // When on, a coordinate load keeps the lines that it gave to no record, in file order
    // (UnusedCoordinates(), replaced by every accepted load). Off by default: a coordinate
    // file can have a million lines.
    void KeepUnusedCoordinates(bool bKeep) { m_bKeepUnusedCoords = bKeep; }
    const std::vector<UnusedCoordinate>& UnusedCoordinates() const { return m_unusedCoords; }

    int m_bMeasureLoaded;
    int m_bCoordLoaded;
    int m_bOutputChosen;
    int m_nRecordCount;
    std::array<CRecord, kMaxRecords> m_records;
    std::string m_strMeasureFile;
    std::string m_strCoordFile;
    std::string m_strOutputFile;

private:
    IConverterPlatform& m_platform;
    WriteSummary m_lastWrite;
    std::array<long, kMaxRecords> m_measureLines{};
    bool m_bKeepUnusedCoords = false;
    std::vector<UnusedCoordinate> m_unusedCoords;
};
