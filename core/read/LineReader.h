// Text lines from a file opened in binary mode, with the text rules done here so that
// every platform reads the same: a line ends at LF, a CR directly before the LF is
// dropped, a 0x1A byte (Ctrl-Z) ends the text, lines may be of any length, and a last
// line without a line break counts.
//
// Memory stays at one buffer whatever the file holds: a line longer than the buffer is
// handed out in pieces (NextLine(), then NextPiece()), and only a caller that keeps its
// bytes holds it whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format/ByteChecksum.h"
#include "format/FormatFacts.h"

class CLineReader
{
public:
    // The file is read this many bytes at a time.
    static constexpr size_t kBufferSize = size_t{1} << 16;
    // Ahead() lies in a buffer with this many readable bytes before and after it, so that a
    // fast path may load whole blocks around a line; what they hold means nothing.
    static constexpr size_t kSlack = kBlockBytes;
    // The smallest buffer: a header is decided from its first 14 bytes.
    static constexpr size_t kMinBufferSize = 16;

    // `bufferSize` other than the default only to try the long-line paths with short texts.
    explicit CLineReader(std::FILE* file, size_t bufferSize = kBufferSize);

    // The text read ahead, with at least `n` bytes (or all that is left) in it: how a
    // header is decided without reading its line whole.
    std::string_view Peek(size_t n);

    enum class LinePart { kEnd, kWhole, kHead };
    // The next line without its line break: kWhole with the whole line, or kHead with its
    // first bytes (more than half a buffer) when the line is longer than the buffer; the
    // rest then comes from NextPiece(). kEnd at the end of the text or when reading failed
    // (then Failed() is true). The view stays valid until the next call.
    LinePart NextLine(std::string_view& text);
    // The next bytes of a line that NextLine() gave as kHead; false once the line has
    // ended (its break taken), or when reading failed.
    bool NextPiece(std::string_view& piece);
    // Passes over the rest of the line that NextLine() gave as kHead.
    void SkipRestOfLine();

    // For a caller that reads or passes over lines itself, straight from the buffer: the
    // text read ahead and not yet returned as lines (no Ctrl-Z in it; it starts a line), and
    // TakeLines(n, count) to take its first `n` bytes, `count` whole lines up to and with
    // the last one's LF, as the next lines.
    std::string_view Ahead() const { return {Data() + m_nPos, m_nEnd - m_nPos}; }
    void TakeLines(size_t n, long count)
    {
        m_nPos += n;
        m_nLine += count;
    }
    void TakeLine(size_t n) { TakeLines(n, 1); }

    // With checksums on (off by default), every byte read from the file, those after a
    // Ctrl-Z included, goes into Checksum(): a second reading can then tell whether the file
    // held the same bytes.
    void KeepChecksum(bool bKeep) { m_bChecksum = bKeep; }
    const CByteChecksum& Checksum() const { return m_checksum; }

    bool Failed() const { return m_bFailed; }
    // When Failed(): the system's error number (errno) of the failed read.
    int Error() const { return m_nError; }
    // Whether no more bytes will come from the file: all that is left is in Ahead().
    bool AtEnd() const { return m_bEnd; }
    // Counts the buffer's refills: Ahead()'s bytes stay where they are until it changes.
    uint64_t Fills() const { return m_nFills; }
    // Number of the line last returned, counted from 1.
    long LineNumber() const { return m_nLine; }

private:
    // Moves the unread bytes to the buffer's start and reads behind them until the buffer
    // is full or the text ends; false when no byte came.
    bool Fill();
    char* Data() { return m_buffer.get() + kSlack; }
    const char* Data() const { return m_buffer.get() + kSlack; }

    std::FILE* m_file;
    size_t m_nSize;              // bytes of text the buffer holds at most
    // kSlack, then m_nSize bytes of text, then kSlack; not cleared: each byte of text is
    // read before it is looked at, and a small file touches only the pages it fills.
    std::unique_ptr<char[]> m_buffer;
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bEnd = false;  // no more bytes will come from the file
    bool m_bFailed = false;
    int m_nError = 0;
    uint64_t m_nFills = 0;
    bool m_bInLine = false;  // NextLine() gave a head whose line has not ended
    bool m_bChecksum = false;
    CByteChecksum m_checksum;
    long m_nLine = 0;
};
