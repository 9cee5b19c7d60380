// The point lines of a large coordinate file read on two threads. The file from a line
// start on is cut into chunks of a fixed size; each chunk is read at its own offset and its
// lines of the usual form are read as ReadCommonPointLinesAvx2 reads them, by a helper
// thread or by the caller while it waits, a few chunks ahead of the caller; blank and
// white-space lines are passed over and counted. The chunks are handed out in the file's
// order, so the caller sees the lines as a reader of single lines would. They end at the
// first line that is not of that form, that comes too near the end of the file, or that
// holds a Ctrl-Z: from there the caller reads on line by line.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CoordinateReader.h"
#include "simd/PointLinesAvx2.h"

// Where the AVX2 reader of many lines is, and files can be read at an offset.
#if defined(TELVAR_POINT_LINES_AVX2) && !defined(_WIN32)
#define TELVAR_POINT_LINE_CHUNKS 1

class CPointLineChunks
{
public:
    // Reads `file` (a regular file of `size` bytes) from `offset`, which starts a line.
    // Null when no thread can be started.
    static std::unique_ptr<CPointLineChunks> Start(std::FILE* file, uint64_t offset, uint64_t size, size_t chunkSize);
    ~CPointLineChunks();
    CPointLineChunks(const CPointLineChunks&) = delete;
    CPointLineChunks& operator=(const CPointLineChunks&) = delete;

    // The next point lines in a row (possibly none) after `blanks` blank or white-space
    // lines, valid until the next call; false once the lines read so end. Then EndOffset()
    // is where the first line not handed out starts.
    bool Next(const KeptPointLine*& lines, size_t& count, size_t& blanks);
    uint64_t EndOffset() const { return m_nEndOffset; }

private:
    // Chunks read ahead at most, each in a slot of its own.
    static constexpr size_t kSlots = 4;

    // Point lines in a row, and the blank lines before them, in a chunk.
    struct Segment
    {
        size_t first;  // of the chunk's lines
        size_t count;
        size_t blanks;
    };
    struct Chunk
    {
        // Left uninitialised: a page is touched only when a chunk's bytes or lines reach it.
        std::unique_ptr<char[]> bytes;
        std::unique_ptr<KeptPointLine[]> lines;
        size_t capacity = 0;  // of lines
        size_t count = 0;
        std::unique_ptr<Segment[]> segments;  // capacity + 1 of them
        size_t segmentCount = 0;
        uint64_t firstLine = 0;  // offset where the chunk's first line starts
        uint64_t end = 0;        // offset after its last line read
        bool bWhole = false;     // every line that starts in the chunk was read
        bool bReady = false;
    };

    CPointLineChunks(std::FILE* file, uint64_t offset, uint64_t size, size_t chunkSize);
    void Help();
    bool MayClaim() const;
    // Claims the next chunk and reads it, without the lock meanwhile; `lock` holds
    // m_mutex before and after.
    void ClaimAndRead(std::unique_lock<std::mutex>& lock);
    // Reads and checks chunk `index`, into its slot; without the lock.
    void Read(uint64_t index, Chunk& chunk) const;
    void Finish(uint64_t endOffset);

    std::FILE* m_file;
    uint64_t m_nOffset;
    size_t m_nChunkSize;
    uint64_t m_nChunks;
    Chunk m_slots[kSlots];

    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_nNextClaim = 0;  // the next chunk to read
    uint64_t m_nNextOut = 0;    // the next chunk to hand out
    bool m_bHolding = false;    // chunk m_nNextOut is the caller's
    size_t m_nSegment = 0;      // the next of its segments to hand out
    bool m_bStop = false;
    uint64_t m_nExpected;  // where the next chunk's first line must start
    uint64_t m_nEndOffset = 0;
    bool m_bEnded = false;
    std::thread m_helper;
};
#else
class CPointLineChunks  // never made: lines are read one buffer at a time
{
};
#endif
