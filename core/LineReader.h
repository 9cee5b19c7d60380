// Text lines from a file opened in binary mode, with the text rules done here so that
// every platform reads the same: a line ends at LF, a CR directly before the LF is
// dropped, a 0x1A byte (Ctrl-Z) ends the text, lines may be of any length, and a last
// line without a line break counts.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CLineReader
{
public:
    // The file is read this many bytes at a time.
    static constexpr size_t kBufferSize = size_t{1} << 16;
    // Ahead() lies in a buffer with this many readable bytes before and after it, so that a
    // fast path may load whole blocks around a line; what they hold means nothing.
    static constexpr size_t kSlack = 64;

    explicit CLineReader(std::FILE* file);

    // The next line without its line break. Returns false at the end of the text or
    // when reading failed (then Failed() is true). The view stays valid until the next call.
    bool Next(std::string_view& line);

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

    bool Failed() const { return m_bFailed; }
    // Number of the line last returned, counted from 1.
    long LineNumber() const { return m_nLine; }

private:
    bool Fill();
    char* Data() { return m_buffer.data() + kSlack; }
    const char* Data() const { return m_buffer.data() + kSlack; }

    std::FILE* m_file;
    std::vector<char> m_buffer;  // kSlack, then kBufferSize bytes of text, then kSlack
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bEnd = false;  // no more bytes will come from the file
    bool m_bFailed = false;
    long m_nLine = 0;
    std::string m_strLong;  // a line that spans buffer refills
};
