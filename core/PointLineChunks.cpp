#include "PointLineChunks.h"

#if defined(TELVAR_POINT_LINE_CHUNKS)
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "os/FileSystem.h"
#include "simd/PointLineScalar.h"

namespace {
constexpr char kEndOfText = '\x1A';
// The shortest line of the usual form: an empty name, three fields of a digit and a ".",
// three commas and the LF.
constexpr size_t kShortestLine = 10;
// ReadCommonPointLinesAvx2 reads a line only with this many bytes from its start.
constexpr size_t kLineWindow = 64;
constexpr size_t kPad = CLineReader::kSlack;
}  // namespace

std::unique_ptr<CPointLineChunks> CPointLineChunks::Start(std::FILE* file, uint64_t offset, uint64_t size,
                                                          size_t chunkSize)
{
    // Without the memory or a thread the file is read line by line, as a small one is.
    std::unique_ptr<CPointLineChunks> chunks;
    try {
        chunks.reset(new CPointLineChunks(file, offset, size, chunkSize));
        chunks->m_helper = std::thread([p = chunks.get()] { p->Help(); });
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;
    }
    return chunks;
}

CPointLineChunks::CPointLineChunks(std::FILE* file, uint64_t offset, uint64_t size, size_t chunkSize)
    : m_file(file), m_nOffset(offset), m_nChunkSize(std::max<size_t>(chunkSize, 1)),
      m_nChunks(size > offset ? (size - offset + m_nChunkSize - 1) / m_nChunkSize : 0), m_nExpected(offset)
{
    for (Chunk& chunk : m_slots) {
        // The byte before the chunk, the chunk, and a last line's bytes past its end, with
        // room around them as in the line reader's buffer: numbers are read from the text.
        chunk.bytes.reset(new char[kPad + 1 + m_nChunkSize + kLineWindow + kPad]);
        chunk.capacity = m_nChunkSize / kShortestLine + 2;
        chunk.lines.reset(new KeptPointLine[chunk.capacity]);
        chunk.segments.reset(new Segment[chunk.capacity + 1]);
    }
}

CPointLineChunks::~CPointLineChunks()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    if (m_helper.joinable())
        m_helper.join();
}

bool CPointLineChunks::MayClaim() const
{
    return !m_bStop && m_nNextClaim < m_nChunks && m_nNextClaim < m_nNextOut + kSlots;
}

void CPointLineChunks::Help()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_bStop || m_nNextClaim >= m_nChunks || MayClaim(); });
        if (!MayClaim())
            return;
        ClaimAndRead(lock);
    }
}

void CPointLineChunks::ClaimAndRead(std::unique_lock<std::mutex>& lock)
{
    const uint64_t index = m_nNextClaim++;
    Chunk& chunk = m_slots[index % kSlots];
    lock.unlock();
    Read(index, chunk);
    lock.lock();
    chunk.bReady = true;
    m_changed.notify_all();
}

void CPointLineChunks::Read(uint64_t index, Chunk& chunk) const
{
    chunk.count = 0;
    chunk.segmentCount = 0;
    chunk.bWhole = false;
    chunk.firstLine = UINT64_MAX;
    // Read from the byte before the chunk, to know whether a line starts at its first byte.
    const uint64_t chunkStart = m_nOffset + index * m_nChunkSize;
    const uint64_t from = index == 0 ? chunkStart : chunkStart - 1;
    const size_t want = static_cast<size_t>(chunkStart - from) + m_nChunkSize + kLineWindow;
    char* const bytes = chunk.bytes.get() + kPad;
    const int64_t got = ReadAt(m_file, from, bytes, want);
    if (got <= 0)
        return;  // the reader of single lines meets the failure or the end itself
    const size_t size = static_cast<size_t>(got);
    size_t first = 0;
    if (index != 0) {
        const void* lf = std::memchr(bytes, '\n', size);
        if (!lf)
            return;
        first = static_cast<size_t>(static_cast<const char*>(lf) - bytes) + 1;
    }
    chunk.firstLine = from + first;
    // Lines that start in the chunk: the reader stops at a line with fewer than 64 bytes
    // from its start, so the text given ends 63 bytes past the chunk.
    const size_t chunkEnd = static_cast<size_t>(chunkStart - from) + m_nChunkSize;
    const size_t textEnd = std::min(size, chunkEnd + kLineWindow - 1);
    size_t pos = first;
    size_t blanks = 0;
    while (pos < chunkEnd && pos < textEnd) {
        const PointLineRun run =
            ReadCommonPointLinesAvx2(std::string_view(bytes + pos, textEnd - pos), chunk.lines.get() + chunk.count,
                                     chunk.capacity - chunk.count);
        if (run.count != 0) {
            chunk.segments[chunk.segmentCount++] = {chunk.count, run.count, blanks};
            chunk.count += run.count;
            blanks = 0;
        }
        pos += run.length;
        // A line of white space only, with its LF in the text, as the reader of single
        // lines passes it over.
        const size_t blank = pos < chunkEnd ? detail::BlankLineLength(std::string_view(bytes + pos, textEnd - pos)) : 0;
        if (blank == 0)
            break;
        pos += blank;
        ++blanks;
    }
    if (blanks != 0)
        chunk.segments[chunk.segmentCount++] = {chunk.count, 0, blanks};
    // A Ctrl-Z ends the text: the lines end before the one that holds it, a point line (no
    // blank line holds one).
    if (const void* eot = std::memchr(bytes + first, kEndOfText, pos - first)) {
        const char* const stop = static_cast<const char*>(eot);
        size_t kept = 0;
        while (kept + 1 < chunk.count && chunk.lines[kept + 1].text <= stop)
            ++kept;
        size_t segment = 0;
        while (chunk.segments[segment].first + chunk.segments[segment].count <= kept)
            ++segment;
        chunk.segments[segment].count = kept - chunk.segments[segment].first;
        chunk.segmentCount = segment + 1;
        chunk.count = kept;  // line `kept` holds the Ctrl-Z
        pos = static_cast<size_t>(chunk.lines[kept].text - bytes);
    }
    chunk.end = from + pos;
    chunk.bWhole = pos >= chunkEnd;
}

bool CPointLineChunks::Next(const KeptPointLine*& lines, size_t& count, size_t& blanks)
{
    for (;;) {
        if (m_bHolding) {
            // The chunk stays as it is while the caller holds it: no lock is needed.
            const Chunk& held = m_slots[m_nNextOut % kSlots];
            if (m_nSegment < held.segmentCount) {
                const Segment& segment = held.segments[m_nSegment++];
                lines = held.lines.get() + segment.first;
                count = segment.count;
                blanks = segment.blanks;
                return true;
            }
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_bHolding) {
            m_slots[m_nNextOut % kSlots].bReady = false;
            ++m_nNextOut;
            m_bHolding = false;
            m_changed.notify_all();
        }
        if (m_bEnded)
            return false;
        if (m_nNextOut >= m_nChunks) {
            Finish(m_nExpected);
            return false;
        }
        Chunk& chunk = m_slots[m_nNextOut % kSlots];
        while (!chunk.bReady) {
            // Read a chunk here rather than wait: the one wanted if it is still unclaimed.
            if (MayClaim())
                ClaimAndRead(lock);
            else
                m_changed.wait(lock);
        }
        m_bHolding = true;
        m_nSegment = 0;
        if (chunk.firstLine != m_nExpected) {
            Finish(m_nExpected);
            return false;
        }
        m_nExpected = chunk.end;
        if (!chunk.bWhole)
            Finish(chunk.end);  // its lines are still handed out
    }
}

// No more chunks are read; the helper stops after the one it reads.
void CPointLineChunks::Finish(uint64_t endOffset)
{
    m_bEnded = true;
    m_nEndOffset = endOffset;
    m_bStop = true;
    m_changed.notify_all();
}
#endif
