/*
 * Cuts a file's bytes into lines within one buffer. NextLine() searches the unread bytes, from
 * m_nPos to m_nEnd, for an LF and calls Fill() until one turns up, the buffer is full or the text
 * ends. A full buffer without an LF gives a head and sets m_bInLine; NextPiece() then hands out
 * the rest and clears the flag at the line's end. Fill() moves the unread bytes, so views handed
 * out earlier no longer hold.
 */
#include "LineReader.h"

#include <cstring>

#include "format/FormatFacts.h"
#include "os/Files.h"

namespace {
std::string_view WithoutFinalCr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}
}  // namespace

CLineReader::CLineReader(std::FILE* file, size_t bufferSize)
    : m_file(file), m_nSize(bufferSize < kMinBufferSize ? kMinBufferSize : bufferSize),
      m_buffer(new char[kSlack + m_nSize + kSlack])
{
    // The slack is loaded around lines by the kernels: defined bytes, whatever they are.
    std::memset(m_buffer.get(), 0, kSlack);
    std::memset(m_buffer.get() + kSlack + m_nSize, 0, kSlack);
}

bool CLineReader::Fill()
{
    // Counted even when no byte comes, as the move below can already shift what views point at.
    ++m_nFills;
    const size_t kept = m_nEnd - m_nPos;
    if (m_nPos != 0)
        std::memmove(Data(), Data() + m_nPos, kept);
    m_nPos = 0;
    m_nEnd = kept;
    if (m_bEnd)
        return false;
    const size_t want = m_nSize - kept;
    size_t n = ReadFileBytes(m_file, Data() + kept, want, m_nError);
    if (m_bChecksum)
        m_checksum.Add(Data() + kept, n);
    // A file that ends exactly where the buffer fills is noticed only by the next Fill(), which
    // gets 0 bytes.
    if (n < want) {
        m_bEnd = true;
        m_bFailed = m_nError != 0;
    }
    // The kept bytes passed this search when they were read.
    if (const void* eot = std::memchr(Data() + kept, kEndOfText, n)) {
        n = static_cast<size_t>(static_cast<const char*>(eot) - (Data() + kept));
        m_bEnd = true;
    }
    m_nEnd = kept + n;
    return n > 0;
}

std::string_view CLineReader::Peek(size_t n)
{
    if (m_nEnd - m_nPos < n && !m_bEnd)
        Fill();
    return Ahead();
}

CLineReader::LinePart CLineReader::NextLine(std::string_view& text)
{
    if (m_bInLine)
        SkipRestOfLine();
    if (m_bFailed)
        return LinePart::kEnd;
    size_t searched = 0;  // bytes of the line known to hold no LF
    for (;;) {
        const char* const start = Data() + m_nPos;
        const size_t avail = m_nEnd - m_nPos;
        if (const void* lf = std::memchr(start + searched, '\n', avail - searched)) {
            const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
            m_nPos += length + 1;
            ++m_nLine;
            text = WithoutFinalCr(std::string_view(start, length));
            return LinePart::kWhole;
        }
        if (avail == m_nSize || m_bEnd)
            break;
        // Still right after Fill(): the line moves to the buffer's start as a whole.
        searched = avail;
        Fill();
        if (m_bFailed)
            return LinePart::kEnd;
    }
    const char* const start = Data() + m_nPos;
    const size_t avail = m_nEnd - m_nPos;
    if (avail == 0)
        return LinePart::kEnd;
    // A long line is counted here, at its head; NextPiece() leaves m_nLine alone.
    ++m_nLine;
    if (m_bEnd) {
        // Last line of the text, without a line break: no CR is dropped.
        m_nPos = m_nEnd;
        text = std::string_view(start, avail);
        return LinePart::kWhole;
    }
    // A CR at the buffer's end waits for the next byte: it is dropped if an LF follows.
    const size_t n = avail - (start[avail - 1] == '\r' ? 1 : 0);
    m_nPos += n;
    m_bInLine = true;
    text = std::string_view(start, n);
    return LinePart::kHead;
}

bool CLineReader::NextPiece(std::string_view& piece)
{
    if (!m_bInLine || m_bFailed)
        return false;
    if (m_nEnd - m_nPos <= 1)
        Fill();  // nothing left here but perhaps a CR held back
    const char* const start = Data() + m_nPos;
    const size_t avail = m_nEnd - m_nPos;
    if (m_bFailed || avail == 0) {
        m_bInLine = false;
        return false;
    }
    if (const void* lf = std::memchr(start, '\n', avail)) {
        const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
        m_nPos += length + 1;
        m_bInLine = false;
        // Can be empty: in a 16-byte buffer, 15 bytes and a CR give a head of 15, then the held CR
        // and its LF give a piece of 0 bytes.
        piece = WithoutFinalCr(std::string_view(start, length));
        return true;
    }
    if (m_bEnd) {
        m_nPos = m_nEnd;
        m_bInLine = false;
        piece = std::string_view(start, avail);
        return true;
    }
    // At least 1: a lone CR after a refill means a short read, handled above as the text's end.
    const size_t n = avail - (start[avail - 1] == '\r' ? 1 : 0);
    m_nPos += n;
    piece = std::string_view(start, n);
    return true;
}

void CLineReader::SkipRestOfLine()
{
    std::string_view piece;
    // A failed read ends this loop too; Failed() tells the difference.
    while (NextPiece(piece)) {
    }
}
