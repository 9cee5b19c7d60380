#include "Converter.h"
#include "Messages.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "read/CoordinateReader.h"
#include "os/Files.h"
#include "os/Save.h"
#include "read/MeasurementReader.h"
#include "write/OutputText.h"
#include "PointMatcher.h"

int g_nColumnOrder = 0;

namespace {
LoadResult CannotOpen(std::string reason)
{
    return {LoadResult::kUnreadable, 0, std::move(reason)};
}

// A read that failed after the open: refused as unreadable, with the system's reason.
template <class Reader> LoadResult CannotRead(const Reader& reader)
{
    return CannotOpen(ErrnoReason(reader.Error()));
}
}  // namespace

CConverter::CConverter(IConverterPlatform& platform)
    : m_bMeasureLoaded(0), m_bCoordLoaded(0), m_bOutputChosen(0), m_nRecordCount(0), m_platform(platform)
{
}

void CConverter::OnBrowseMeasure()
{
    std::string path;
    if (!m_platform.ChooseOpenFile(kFilterMeasure, path))
        return;
    const std::string previous = m_strMeasureFile;
    m_strMeasureFile = path;  // kept even when the file is refused
    const LoadResult result = LoadMeasurementFile(path);
    if (!result.Ok()) {
        // Refused as loaded already: the field goes on naming the file as it was loaded.
        if (result.status == LoadResult::kAlreadyLoaded)
            m_strMeasureFile = previous;
        m_platform.ShowMessageWithReason(result.Message(), result.reason);
        return;
    }
    RememberInput(path);
    m_platform.RefreshPaths();
    m_bMeasureLoaded = 1;
}

void CConverter::OnBrowseCoord()
{
    if (m_bMeasureLoaded != 1) {
        m_platform.ShowMessage(kMsgSelectFirst);
        return;
    }
    std::string path;
    if (!m_platform.ChooseOpenFile(kFilterCoord, path))
        return;
    m_strCoordFile = path;
    const LoadResult result = LoadCoordinateFile(path);
    if (!result.Ok()) {
        m_platform.ShowMessageWithReason(result.Message(), result.reason);
        return;
    }
    RememberInput(path);
    m_platform.RefreshPaths();
    m_bCoordLoaded = 1;
}

void CConverter::OnBrowseOutput()
{
    if (m_bCoordLoaded != 1) {
        m_platform.ShowMessage(kMsgSelectSecond);
        return;
    }
    std::string path;
    // The types the window can write (the combined file first, the default), from the types'
    // table; without a coordinate system it offers no longitude and latitude.
    if (!m_platform.ChooseSaveFile(OutputFilterText().c_str(), ExtensionOf(OutputFileType::kText) + 1, path))
        return;
    m_strOutputFile = path;
    m_platform.RefreshPaths();
    m_bOutputChosen = 1;
}

void CConverter::OnStartConvert()
{
    if (m_bOutputChosen != 1) {
        m_platform.ShowMessage(kMsgSelectSave);
        return;
    }
    // The window writes what the name's extension says, as the command line does: a drawing
    // for ".dxf" (which the shell then opens in the user's CAD program), the combined file
    // for any other name. It has no coordinate system for GeoJSON or KML.
    const OutputFileType named = FileTypeOfName(m_strOutputFile).value_or(OutputFileType::kText);
    m_fileFormat.type = NeedsCrs(named) && !m_fileFormat.crs ? OutputFileType::kText : named;
    m_bWrittenSinceReset = false;
    const WriteResult result = WriteOutputFile(m_strOutputFile);
    if (!result.Ok()) {
        m_platform.ShowMessageWithReason(result.Message(), result.reason);
        return;
    }
    m_bWrittenSinceReset = true;
    m_platform.OpenWithShell(m_strOutputFile);
}

void CConverter::OnContinueConvert()
{
    m_nRecordCount = 0;
    m_bMeasureLoaded = 0;
    m_bCoordLoaded = 0;
    m_bOutputChosen = 0;
    m_strMeasureFile.clear();
    m_strCoordFile.clear();
    m_strOutputFile.clear();
    for (CRecord& record : m_records)
        record.Clear();
    m_unusedCoords = CUnusedCoordinates();
    m_loadedInputs.clear();
    m_loadedMeasures.clear();
    m_bWrittenSinceReset = false;
    m_platform.RefreshPaths();
}

void CConverter::RememberInput(const std::string& path)
{
    if (std::find(m_loadedInputs.begin(), m_loadedInputs.end(), path) == m_loadedInputs.end())
        m_loadedInputs.push_back(path);
}

LoadResult CConverter::LoadMeasurementFile(const std::string& path)
{
    std::string reason;
    FilePtr file = OpenForReading(path, reason);
    if (!file)
        return CannotOpen(reason);
    // The file open, not its name: a link or another spelling of a loaded file is that file.
    const std::optional<FileIdentity> identity = IdentifyOpenFile(file.get());
    if (identity && std::find(m_loadedMeasures.begin(), m_loadedMeasures.end(), *identity) != m_loadedMeasures.end())
        return {LoadResult::kAlreadyLoaded};
    CMeasurementReader reader(file.get());
    if (!reader.ReadHeader())
        return reader.Failed() ? CannotRead(reader) : LoadResult(LoadResult::kFormError);

    // Nothing is appended until the whole file has been read.
    std::vector<std::pair<std::string, std::string>> pending;
    std::vector<long> pendingLines;
    std::vector<RecordTag> pendingTags;
    const size_t room = static_cast<size_t>(kMaxRecords - m_nRecordCount);
    MeasurementRecord record;
    while (reader.Next(record)) {
        if (pending.size() == room)
            return {LoadResult::kTooManyPoints};
        pending.emplace_back(record.name, record.code);
        pendingLines.push_back(record.line);
        pendingTags.push_back(record.tag);
    }
    if (reader.Failed())
        return CannotRead(reader);

    for (size_t i = 0; i < pending.size(); ++i) {
        m_measureLines[static_cast<size_t>(m_nRecordCount)] = pendingLines[i];
        CRecord& slot = m_records[static_cast<size_t>(m_nRecordCount++)];
        slot.m_strName = std::move(pending[i].first);
        slot.m_strCode = std::move(pending[i].second);
        slot.m_tag = pendingTags[i];
    }
    if (identity)
        m_loadedMeasures.push_back(*identity);
    return {};
}

LoadResult CConverter::LoadCoordinateFile(const std::string& path)
{
    std::string reason;
    FilePtr file = OpenForReading(path, reason);
    if (!file)
        return CannotOpen(reason);
    CPointMatcher matcher(m_records, m_nRecordCount);
    CUnusedCoordinates unused;
    if (m_bKeepUnusedCoords)
        unused.Begin(path, file.get());
    // A name longer than every record's matches nothing and need not be read whole, unless
    // the report must keep it now (a file that cannot be read again for the report).
    const bool bWholeNames = m_bKeepUnusedCoords && unused.KeepsNames();
    CCoordinateReader reader(file.get(), bWholeNames ? std::string::npos : matcher.LongestName() + 1);
    reader.KeepChecksum(m_bKeepUnusedCoords && !unused.KeepsNames());
    if (!reader.ReadHeader())
        return reader.Failed() ? CannotRead(reader) : LoadResult(LoadResult::kFormError);

    // Coordinates are assigned only once the whole file has been read and accepted; a slot
    // matched twice keeps the later line's values.
    std::vector<CPointNumbers> pending(static_cast<size_t>(m_nRecordCount));
    std::array<bool, kMaxRecords> assigned{};
    PointLine point;
    PointLineKind kind;
    while ((kind = reader.Next(point)) == PointLineKind::kPoint) {
        if (const std::optional<int> slot = matcher.Match(point.name, point.nameHead)) {
            pending[static_cast<size_t>(*slot)].Keep(point);
            assigned[static_cast<size_t>(*slot)] = true;
        } else if (m_bKeepUnusedCoords) {
            unused.Add(reader.LineNumber(), point.name);
        }
    }
    if (kind == PointLineKind::kMalformed)
        return {LoadResult::kFormError, reader.LineNumber()};
    if (reader.Failed())
        return CannotRead(reader);

    for (size_t slot = 0; slot < pending.size(); ++slot) {
        if (assigned[slot])
            pending[slot].Values(m_records[slot].m_x, m_records[slot].m_y, m_records[slot].m_z);
    }
    unused.ReadBytes(reader.Checksum());
    m_unusedCoords = std::move(unused);
    return {};
}

WriteResult CConverter::WriteOutputFile(const std::string& path)
{
    return WriteOutput(IdentifyFile(path), [&](const std::string& text) { return SaveOutputFile(path, text); });
}

WriteResult CConverter::WriteOutputStream(std::FILE* stream)
{
    return WriteOutput(IdentifyOpenFile(stream), [&](const std::string& text) { return WriteToStream(stream, text); });
}

WriteResult CConverter::WriteOutput(const std::optional<FileIdentity>& target,
                                    const std::function<FileResult(const std::string&)>& write)
{
    // A file that does not exist yet is no input; an input that is gone is not the target.
    if (target) {
        for (const std::string& input : m_loadedInputs)
            if (IdentifyFile(input) == target)
                return {WriteResult::kSaveIsInput};
    }

    const int count = std::min(std::max(m_nRecordCount, 0), kMaxRecords);
    const std::unique_ptr<IOutputFormat> format = MakeOutputFormat(m_fileFormat, ColumnOrder());
    if (!format)  // longitude and latitude without a coordinate system: nothing is made up
        return WriteResult::CannotWrite({});
    ITextEncoder* const encoder =
        m_pTextEncoder ? m_pTextEncoder
        : OutputTypeOf(m_fileFormat.type).encoding == OutputEncoding::kCodePage ? m_pDrawingCheck
                                                                               : nullptr;
    CombinedOutput output = BuildOutput(m_records.data(), count, *format, encoder);
    if (output.invalidTextSlot)
        return {WriteResult::kInvalidText, m_measureLines[static_cast<size_t>(*output.invalidTextSlot)],
                encoder->SourceName()};
    if (output.outsideZoneSlot) {
        WriteResult outside(WriteResult::kOutsideZone, m_measureLines[static_cast<size_t>(*output.outsideZoneSlot)]);
        outside.zone = "EPSG:" + std::to_string(m_fileFormat.crs ? m_fileFormat.crs->nEpsg : 0);
        return outside;
    }
    if (const FileResult written = write(output.text); !written)
        return written.bFieldRecord ? WriteResult(WriteResult::kSaveIsFieldRecord)
                                    : WriteResult::CannotWrite(written.reason);

    // Copied coordinates stay with the records, as the lines show them; a failed write
    // leaves the records as they were.
    for (int r = 0; r < count; ++r)
        m_records[static_cast<size_t>(r)].CopyCoordinatesFrom(output.resolved[static_cast<size_t>(r)]);
    m_lastWrite = std::move(output.summary);
    return {};
}
