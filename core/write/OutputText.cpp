#include "OutputText.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "ColumnOrders.h"
#include "read/NumberText.h"

namespace {
// The nearest record of the same name that has coordinates, back first, then forward, for
// records resolved in order (so that looking back sees the records already resolved). A few
// points without coordinates search the records; more take tables, linear in the records
// where a search for each was quadratic: one pass from the end for the nearest later record
// of each name with coordinates of its own, then, as the records are resolved, the latest
// one of each name that has coordinates.
class CSameNameSources
{
public:
    explicit CSameNameSources(const std::vector<CRecord>& records) : m_records(records)
    {
        const auto needsSource = [](const CRecord& r) { return !r.HasCoordinates() && !r.m_strName.empty(); };
        if (std::count_if(records.begin(), records.end(), needsSource) <= kMostSearches)
            return;  // searching costs less than the tables
        m_nextWithCoordinates.assign(records.size(), kNone);
        std::unordered_map<std::string_view, size_t> later;
        for (size_t r = records.size(); r-- > 0;) {
            const std::string_view name = records[r].m_strName;
            if (const auto found = later.find(name); found != later.end())
                m_nextWithCoordinates[r] = found->second;
            if (records[r].HasCoordinates())
                later[name] = r;
        }
    }

    // The source for record `r`, resolved after every record before it; nullptr for none.
    const CRecord* For(size_t r) const
    {
        if (m_nextWithCoordinates.empty())
            return Search(r);
        if (const auto found = m_latest.find(m_records[r].m_strName); found != m_latest.end())
            return &m_records[found->second];
        const size_t next = m_nextWithCoordinates[r];
        return next == kNone ? nullptr : &m_records[next];
    }
    // Record `r` as resolved: the latest of its name with coordinates, when it has them.
    void Resolved(size_t r)
    {
        if (!m_nextWithCoordinates.empty() && m_records[r].HasCoordinates())
            m_latest[m_records[r].m_strName] = r;
    }

private:
    static constexpr size_t kNone = ~size_t{0};
    static constexpr std::ptrdiff_t kMostSearches = 8;

    const CRecord* Search(size_t r) const
    {
        const std::string& name = m_records[r].m_strName;
        for (size_t k = r; k-- > 0;)
            if (m_records[k].HasCoordinates() && m_records[k].m_strName == name)
                return &m_records[k];
        for (size_t k = r + 1; k < m_records.size(); ++k)
            if (m_records[k].HasCoordinates() && m_records[k].m_strName == name)
                return &m_records[k];
        return nullptr;
    }

    const std::vector<CRecord>& m_records;
    std::vector<size_t> m_nextWithCoordinates;  // empty when the records are searched
    std::unordered_map<std::string_view, size_t> m_latest;
};
}  // namespace

void AppendOutputLine(std::string& out, const CRecord& record, int order)
{
    const bool bCoordinates = record.HasCoordinates();
    const char* separator = "";
    for (const Column column : ColumnOrderOf(order).columns) {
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

CombinedOutput BuildOutput(const CRecord* records, int count, IOutputFormat& format, ITextEncoder* encoder)
{
    CombinedOutput output;
    if (count > 0)
        output.resolved.assign(records, records + count);
    format.Begin(output.text, encoder);
    CRecord encoded;
    CSameNameSources sources(output.resolved);
    for (size_t r = 0; r < output.resolved.size(); ++r) {
        CRecord& record = output.resolved[r];
        if (!record.HasCoordinates()) {
            if (record.m_strName.empty())
                continue;
            if (const CRecord* source = sources.For(r))
                record.CopyCoordinatesFrom(*source);
        }
        sources.Resolved(r);
        if (encoder) {
            // Names are compared above as stored; only the written text is converted.
            if (!encoder->Encode(record.m_strName, encoded.m_strName) ||
                !encoder->Encode(record.m_strCode, encoded.m_strCode)) {
                output.invalidTextSlot = static_cast<int>(r);
                return output;
            }
            encoded.CopyCoordinatesFrom(record);
        }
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
