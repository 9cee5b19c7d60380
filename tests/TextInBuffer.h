// A text as a fast path sees it in the line reader's buffer, for the tests and the fuzz
// targets: with CLineReader::kSlack readable bytes before and after it, here bytes that a
// fast path must not take for text (line breaks, commas, digits, tag letters).
#pragma once

#include <string>
#include <string_view>

#include "read/LineReader.h"

namespace telvar_test {

class TextInBuffer
{
public:
    explicit TextInBuffer(std::string_view text) : m_bytes(Junk() + std::string(text) + Junk()), m_nSize(text.size()) {}
    std::string_view View() const { return std::string_view(m_bytes).substr(CLineReader::kSlack, m_nSize); }

private:
    static std::string Junk()
    {
        std::string junk;
        while (junk.size() < CLineReader::kSlack)
            junk += "\n,1.-S\rTB9,\n";
        return junk.substr(0, CLineReader::kSlack);
    }
    std::string m_bytes;
    size_t m_nSize;
};

}  // namespace telvar_test
