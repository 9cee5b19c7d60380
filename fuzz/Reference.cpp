/*
 * Turns the bytes of a measurement file and a coordinate file into a record table, and the table
 * into the combined text, so that the results can be compared with the converter's. Both loaders
 * cut their input with SplitLines, gather changes in a local list and touch the table once the
 * last line has been accepted. LoadCoordinates matches points by name against records already in
 * the table, so a measurement load has to come first. Write then fills gaps from records of the
 * same name, and Message words the Outcome of a load.
 */
#include "Reference.h"

#include <cerrno>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>

#include "ColumnOrders.h"
#include "format/FormatFacts.h"
#include "Record.h"

namespace ref {
namespace {

const int kTableSize = 1000;
const double kAbsent = kNoCoordinate;  // the marker value is the converter's choice

constexpr bool IsSpaceC(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The readers' white space is the C locale's, byte for byte.
constexpr bool SameWhiteSpace()
{
    for (int c = 0; c < 256; ++c)
        if (IsSpaceC(static_cast<char>(c)) != IsBlankChar(static_cast<char>(c)))
            return false;
    return true;
}
static_assert(SameWhiteSpace(), "the readers' white space differs from the C locale's");

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// LoadMeasurement passes the whole first line here, LoadCoordinates just its first kHeaderLength
// bytes, since a point may follow the header on that line.
bool IsHeader(const std::string& text)
{
    return IsFormatHeader(text);
}

// Text lines: the text ends at the first 0x1A byte; lines end at LF; a CR right before
// the LF goes with the line break; a last line without LF still counts.
std::vector<std::string> SplitLines(const std::string& bytes)
{
    // Without the end marker find gives npos, and substr then takes the whole input.
    const std::string text = bytes.substr(0, bytes.find(kEndOfText));
    std::vector<std::string> lines;
    size_t start = 0;
    // Text that ends in LF leaves start at the size, so no empty line is added after it:
    // "a\r\n\nb" gives "a", "" and "b". A last line without LF keeps a CR at its end.
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

// A decimal number at `pos` (white space first); on success `pos` is after it.
bool ReadNumber(const std::string& s, size_t& pos, double& value)
{
    // Work on a copy: pos and value keep their old contents when the text is refused.
    size_t p = pos;
    while (p < s.size() && IsSpaceC(s[p]))
        ++p;
    const size_t start = p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        ++p;
    // Digits on both sides of the point count together, so "5." and ".5" are numbers while "." and
    // "-" are not.
    size_t digits = 0;
    while (p < s.size() && IsDigit(s[p]))
        ++p, ++digits;
    if (p < s.size() && s[p] == '.') {
        ++p;
        while (p < s.size() && IsDigit(s[p]))
            ++p, ++digits;
    }
    if (digits == 0)
        return false;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        // Look ahead with q: in "1e+" no digit follows, so p stays at the "e" and the token is
        // "1".
        size_t q = p + 1;
        if (q < s.size() && (s[q] == '+' || s[q] == '-'))
            ++q;
        size_t expDigits = 0;
        while (q < s.size() && IsDigit(s[q]))
            ++q, ++expDigits;
        if (expDigits > 0)
            p = q;  // otherwise the "e" is not part of the number
    }
    // strtod sees just the characters scanned above, so the hexadecimal, "inf" and "nan" forms it
    // would accept cannot get in; from "0x10" the token is "0".
    const std::string token = s.substr(start, p - start);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size())
        return false;
    if (!std::isfinite(v))
        return false;  // too large for a double
    value = v;
    pos = p;
    return true;
}

void SkipSpace(const std::string& s, size_t& pos)
{
    while (pos < s.size() && IsSpaceC(s[pos]))
        ++pos;
}

bool Expect(const std::string& s, size_t& pos, char c)
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// A blank line is passed over but still counts in line numbers; one malformed line refuses the
// whole coordinate file.
enum class LineKind { kBlank, kPoint, kMalformed };

LineKind ParsePoint(const std::string& line, std::string& name, double& x, double& y, double& z)
{
    size_t p = 0;
    SkipSpace(line, p);
    if (p == line.size())
        return LineKind::kBlank;
    const size_t comma = line.find(kFieldSeparator);
    if (comma == std::string::npos)
        return LineKind::kMalformed;
    // The name is the raw text before the first comma, spaces included, and LoadCoordinates
    // compares it exactly.
    name = line.substr(0, comma);
    p = comma + 1;
    if (!ReadNumber(line, p, x))
        return LineKind::kMalformed;
    SkipSpace(line, p);
    if (!Expect(line, p, kFieldSeparator))
        return LineKind::kMalformed;
    if (!ReadNumber(line, p, y))
        return LineKind::kMalformed;
    SkipSpace(line, p);
    if (!Expect(line, p, kFieldSeparator))
        return LineKind::kMalformed;
    if (!ReadNumber(line, p, z))
        return LineKind::kMalformed;
    SkipSpace(line, p);
    // After z the line may end, or go on after another comma with the rest ignored: "A,1,2,3,x" is
    // a point, "A,1,2,3x" is malformed.
    if (p == line.size() || line[p] == kFieldSeparator)
        return LineKind::kPoint;
    return LineKind::kMalformed;
}

std::string Fixed3(double v)
{
    // The first call measures: 12.5 needs 6 characters, so the buffer gets 7 for the closing NUL,
    // which the resize drops again.
    const int n = std::snprintf(nullptr, 0, "%.3f", v);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&s[0], s.size(), "%.3f", v);
    s.resize(static_cast<size_t>(n));
    return s;
}

}  // namespace

Outcome LoadMeasurement(Table& table, const std::string& bytes)
{
    const std::vector<std::string> lines = SplitLines(bytes);
    if (lines.empty() || !IsHeader(lines[0]))
        return {Status::kFormError, 0};
    std::vector<Record> added;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string tag = line.substr(0, space);
        std::string rest = line.substr(space + 1);
        const size_t first = rest.find_first_not_of(' ');
        rest = first == std::string::npos ? std::string() : rest.substr(first);
        const bool bStationOrSide = tag == "STN" || tag == "SS";
        if (!bStationOrSide && tag != "BKB" && tag != "BS" && tag != "FS")
            continue;
        Record record{std::string(), std::string(), kAbsent, kAbsent, kAbsent};
        const size_t comma = rest.find(',');
        if (comma != std::string::npos) {
            record.name = rest.substr(0, comma);
            rest = rest.substr(comma + 1);
        }
        // For STN and SS the code is what follows the second comma: "A1,1.5,X" gives name A1 and
        // code X. With one comma it is what follows that ("P1,TREE"), and with none the whole
        // rest, the name staying empty.
        if (bStationOrSide && !rest.empty()) {
            const size_t second = rest.find(',');
            if (second != std::string::npos)
                rest = rest.substr(second + 1);
            record.code = rest;
        }
        // A BKB, BS or FS line without a comma still adds a record with an empty name, which takes
        // up a slot.
        added.push_back(record);
    }
    // The limit is on the sum: with 990 records loaded a file of 10 fits and a file of 11 is
    // refused whole.
    if (table.records.size() + added.size() > static_cast<size_t>(kTableSize))
        return {Status::kTooManyPoints, 0};
    table.records.insert(table.records.end(), added.begin(), added.end());
    return {};
}

Outcome LoadCoordinates(Table& table, const std::string& bytes)
{
    std::vector<std::string> lines = SplitLines(bytes);
    if (lines.empty() || lines[0].size() < kHeaderLength || !IsHeader(lines[0].substr(0, kHeaderLength)))
        return {Status::kFormError, 0};
    lines[0] = lines[0].substr(kHeaderLength);

    const int count = static_cast<int>(table.records.size());
    const std::string noName;
    // Slots past the loaded records are unfilled: their names are empty.
    auto nameAt = [&](int slot) -> const std::string& {
        return slot < count ? table.records[static_cast<size_t>(slot)].name : noName;
    };

    struct Assignment
    {
        int slot;
        double x, y, z;
    };
    std::vector<Assignment> assignments;
    // The slot the next point is expected to match. It moves forward only, so slots behind it are
    // out of reach.
    int cursor = 0;
    std::vector<int> skips;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        double x = 0, y = 0, z = 0;
        const LineKind kind = ParsePoint(lines[i], name, x, y, z);
        if (kind == LineKind::kBlank)
            continue;
        if (kind == LineKind::kMalformed)
            return {Status::kFormError, static_cast<long>(i + 1)};

        // Step past slots that an out-of-order match left behind. With slots A, B, C and B as the
        // first point, slot 0 goes on the list, and at the next point the cursor moves from 0 to
        // 1. The comparison begins at the list's first entry and stops at the first that differs.
        for (size_t j = 0; j < skips.size() && cursor == skips[j]; ++j)
            ++cursor;
        // Unnamed slots are passed. Beyond the loaded records the names are empty, so the cursor
        // runs to slot 999 and the point is dropped without an error. After a match in slot 999
        // the cursor is 1000, hence the range test below.
        while (cursor < kTableSize - 1 && nameAt(cursor).empty())
            ++cursor;
        if (cursor >= kTableSize || nameAt(cursor).empty())
            continue;
        if (nameAt(cursor) == name) {
            assignments.push_back({cursor, x, y, z});
            ++cursor;
            continue;
        }
        // A point whose name is neither at the cursor nor after it is dropped silently.
        for (int q = cursor; q < count; ++q) {
            if (nameAt(q) == name) {
                assignments.push_back({q, x, y, z});
                skips.push_back(cursor);
                break;
            }
        }
    }
    // Applied in file order, so where two points hit one slot the later one wins.
    for (const Assignment& a : assignments) {
        Record& record = table.records[static_cast<size_t>(a.slot)];
        record.x = a.x;
        record.y = a.y;
        record.z = a.z;
    }
    return {};
}

std::string Write(Table& table, int order)
{
    std::vector<Record>& records = table.records;
    const int count = static_cast<int>(records.size());
    std::string out;
    for (int r = 0; r < count; ++r) {
        Record& record = records[static_cast<size_t>(r)];
        // Written as a negation so that a NaN counts as no coordinates too.
        if (!(record.x >= 0.0)) {
            if (record.name.empty())
                continue;
            int source = -1;
            // The nearest earlier record of the name is preferred, then the nearest later one.
            // Where the x values of one name are none, 5, none, 7, both gaps get 5.
            for (int k = r - 1; k >= 0 && source < 0; --k)
                if (records[static_cast<size_t>(k)].name == record.name && records[static_cast<size_t>(k)].x >= 0.0)
                    source = k;
            for (int k = r + 1; k < count && source < 0; ++k)
                if (records[static_cast<size_t>(k)].name == record.name && records[static_cast<size_t>(k)].x >= 0.0)
                    source = k;
            if (source >= 0) {
                record.x = records[static_cast<size_t>(source)].x;
                record.y = records[static_cast<size_t>(source)].y;
                record.z = records[static_cast<size_t>(source)].z;
            }
        }
        // Missing coordinates leave their columns empty, but the separators are still written.
        const bool bCoordinates = record.x >= 0.0;
        std::string line;
        const ColumnOrder& columns = ColumnOrderOf(order);
        for (size_t k = 0; k < std::size(columns.columns); ++k) {
            const Column column = columns.columns[k];
            if (k > 0)
                line += ",";
            if (column == Column::kName)
                line += record.name;
            else if (column == Column::kCode)
                line += record.code;
            else if (bCoordinates)
                line += Fixed3(column == Column::kX ? record.x : column == Column::kY ? record.y : record.z);
        }
        out += line + "\r\n";
    }
    return out;
}

std::string Message(const Outcome& outcome)
{
    switch (outcome.status) {
    case Status::kOk:
        return std::string();
    case Status::kTooManyPoints:
        return "Too many points (at most 1000)!";
    case Status::kFormError:
        break;
    }
    if (outcome.line > 0)
        return "File form error at line " + std::to_string(outcome.line) + "!";
    return "File form error!";
}

}  // namespace ref
