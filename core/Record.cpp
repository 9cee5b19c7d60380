/*
 * A new record and a cleared one both hold negative coordinates, so HasCoordinates() is false.
 */
#include "Record.h"

CRecord::CRecord() : m_x(kNoCoordinate), m_y(kNoCoordinate), m_z(kNoCoordinate) {}

CRecord::~CRecord() = default;

void CRecord::Clear()
{
    m_strName.clear();
    m_strCode.clear();
    m_tag = RecordTag::kNone;
    m_x = m_y = m_z = kNoCoordinate;
}
