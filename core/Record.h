// The point record: one measured point with its code and, once matched, its coordinates.
#pragma once

#include <array>
#include <string>

// The tag of the measurement line a record was read from: a station, or a sighting from
// the last station before it. kNone: a record made otherwise.
enum class RecordTag { kNone, kStn, kBkb, kBs, kFs, kSs };

// Any value below zero marks "no coordinates"; it is never written out.
constexpr double kNoCoordinate = -1.0;

class CRecord
{
public:
    CRecord();
    virtual ~CRecord();

    // A record has coordinates exactly when X is zero or greater (so -0.0 counts too).
    bool HasCoordinates() const { return m_x >= 0.0; }

    // Back to the state of a new slot: empty name and code, no coordinates.
    void Clear();

    // Takes the three coordinates of `other`, whether it has coordinates or not.
    void CopyCoordinatesFrom(const CRecord& other)
    {
        m_x = other.m_x;
        m_y = other.m_y;
        m_z = other.m_z;
    }

    std::string m_strName;  // bytes in the system code page, may be empty
    double m_x;
    double m_y;
    double m_z;
    std::string m_strCode;  // kept whole: a cut code would corrupt what mapping software reads
    RecordTag m_tag = RecordTag::kNone;
};

// Slots of the record table: at most this many points per job.
constexpr int kMaxRecords = 1000;
using RecordTable = std::array<CRecord, kMaxRecords>;
