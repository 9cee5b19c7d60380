/*
 * Splits a binary file into lines returned as views, copying only a line that crosses a block
 * boundary. Next() searches the current block for LF and calls Fill() for another once m_nPos has
 * reached m_nEnd. Both refill and the clearing of m_strLong overwrite what an earlier view may
 * point to.
 */
#include "LineReader.h"

#include <cstring>

namespace {
constexpr char kEndOfText = '\x1A';

std::string_view WithoutFinalCr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}
}  // namespace

CLineReader::CLineReader(std::FILE* file) : m_file(file), m_buffer(kSlack + kBufferSize + kSlack) {}

bool CLineReader::Fill()
{
    m_nPos = 0;
    m_nEnd = 0;
    if (m_bEnd)
        return false;
    size_t n = std::fread(Data(), 1, kBufferSize, m_file);
    // A short fread means the end of the file or an error; only ferror tells the two apart.
    if (n < kBufferSize) {
        m_bEnd = true;
        if (std::ferror(m_file))
            m_bFailed = true;
    }
    // A Ctrl-Z as the block's first byte makes n 0, which ends the text just as an empty read
    // does.
    if (const void* eot = std::memchr(Data(), kEndOfText, n)) {
        n = static_cast<size_t>(static_cast<const char*>(eot) - Data());
        m_bEnd = true;
    }
    m_nEnd = n;
    return n > 0;
}

bool CLineReader::Next(std::string_view& line)
{
    if (m_bFailed)
        return false;
    m_strLong.clear();
    bool bSpans = false;
    for (;;) {
        if (m_nPos == m_nEnd && !Fill()) {
            if (m_bFailed || !bSpans)
                return false;
            // Last line of the file, without a line break: no CR is dropped.
            ++m_nLine;
            line = m_strLong;
            return true;
        }
        const char* start = Data() + m_nPos;
        const size_t avail = m_nEnd - m_nPos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
        if (nl) {
            const size_t len = static_cast<size_t>(nl - start);
            m_nPos += len + 1;
            ++m_nLine;
            // With "ab\r" ending one block and the LF starting the next, len is 0 here, and the CR
            // is dropped only because the joined text is checked.
            if (bSpans) {
                m_strLong.append(start, len);
                line = WithoutFinalCr(m_strLong);
            } else {
                line = WithoutFinalCr(std::string_view(start, len));
            }
            return true;
        }
        m_strLong.append(start, avail);
        m_nPos = m_nEnd;
        bSpans = true;
    }
}
