/*
 * Builds the combined output text in memory, filling in missing coordinates on a copy of the
 * records. BuildOutput() takes an IOutputFormat through Begin, an Append per record to be written,
 * and End; BuildCombinedOutput() is the same run with CTextLines. A refused name, code or record
 * ends the run early, with its slot set in the result and End not called.
 */
#include "OutputText.h"

#include "ColumnOrders.h"
#include "NumberText.h"

namespace {
// The nearest record of the same name that has coordinates: back first, then forward.
const CRecord* SameNameSource(const std::vector<CRecord>& records, size_t r)
{
    const std::string& name = records[r].m_strName;
    // An earlier match wins over a later one however far back it is: for r = 4 with matches at 1
    // and 5, slot 1 is taken. Testing k before the decrement lets slot 0 be visited and gives no
    // pass for r = 0.
    for (size_t k = r; k-- > 0;)
        if (records[k].HasCoordinates() && records[k].m_strName == name)
            return &records[k];
    for (size_t k = r + 1; k < records.size(); ++k)
        if (records[k].HasCoordinates() && records[k].m_strName == name)
            return &records[k];
    return nullptr;
}
}  // namespace

void AppendOutputLine(std::string& out, const CRecord& record, int order)
{
    const bool bCoordinates = record.HasCoordinates();
    const char* separator = "";
    for (const Column column : ColumnOrderOf(order).columns) {
        // The separator goes out before an empty field too, so the number of commas does not
        // depend on the record.
        out += separator;
        separator = ",";
        switch (column) {
        case Column::kName:
            out += record.m_strName;
            break;
        case Column::kCode:
            out += record.m_strCode;
            break;
        case Column::kX:
        case Column::kY:
        case Column::kZ:
            // A record without coordinates has its three fields empty.
            if (bCoordinates)
                AppendFixed3(out, column == Column::kX ? record.m_x : column == Column::kY ? record.m_y : record.m_z);
            break;
        }
    }
    out += "\r\n";
}

void CTextLines::Begin(std::string& out, const ITextEncoder* encoder)
{
    if (encoder)
        out += encoder->Prefix();
}

CombinedOutput BuildCombinedOutput(const CRecord* records, int count, int order, ITextEncoder* encoder)
{
    CTextLines lines(order);
    return BuildOutput(records, count, lines, encoder);
}

CombinedOutput BuildOutput(const CRecord* records, int count, IOutputFormat& format, ITextEncoder* encoder)
{
    CombinedOutput output;
    if (count > 0)
        output.resolved.assign(records, records + count);
    format.Begin(output.text, encoder);
    CRecord encoded;
    for (size_t r = 0; r < output.resolved.size(); ++r) {
        CRecord& record = output.resolved[r];
        if (!record.HasCoordinates()) {
            // With neither name nor coordinates a record gets no line and is not counted as
            // written.
            if (record.m_strName.empty())
                continue;
            // The copy goes into the table being searched, so a later slot may find it; its values
            // are those the search would have reached by going on.
            if (const CRecord* source = SameNameSource(output.resolved, r))
                record.CopyCoordinatesFrom(*source);
        }
        if (encoder) {
            // Names are compared above as stored; only the written text is converted.
            if (!encoder->Encode(record.m_strName, encoded.m_strName) ||
                !encoder->Encode(record.m_strCode, encoded.m_strCode)) {
                output.invalidTextSlot = static_cast<int>(r);
                return output;
            }
            encoded.CopyCoordinatesFrom(record);
        }
        // Name and code have been encoded even for a format that takes them as stored, so invalid
        // text stops that format as well.
        if (!format.Append(output.text, encoder && format.WritesEncodedText() ? encoded : record)) {
            output.outsideZoneSlot = static_cast<int>(r);
            return output;
        }
        ++output.summary.nWritten;
        if (!record.HasCoordinates())
            output.summary.slotsWithoutCoords.push_back(static_cast<int>(r));
    }
    format.End(output.text);
    return output;
}
