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

    explicit CLineReader(std::FILE* file);

    // The next line without its line break. Returns false at the end of the text or
    // when reading failed (then Failed() is true). The view stays valid until the next call.
    bool Next(std::string_view& line);

    // For a caller that reads lines of a common form itself, straight from the buffer: the
    // text read ahead and not yet returned as lines (no Ctrl-Z in it), and TakeLine(n) to
    // take its first `n` bytes, one whole line up to and with its LF, as the next line.
    std::string_view Ahead() const { return {m_buffer.data() + m_nPos, m_nEnd - m_nPos}; }
    void TakeLine(size_t n)
    {
        m_nPos += n;
        ++m_nLine;
    }

    bool Failed() const { return m_bFailed; }
    // Number of the line last returned, counted from 1.
    long LineNumber() const { return m_nLine; }

private:
    bool Fill();

    std::FILE* m_file;
    std::vector<char> m_buffer;
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bEnd = false;  // no more bytes will come from the file
    bool m_bFailed = false;
    long m_nLine = 0;
    std::string m_strLong;  // a line that spans buffer refills
};
