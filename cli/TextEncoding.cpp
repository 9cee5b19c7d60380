#include "TextEncoding.h"

#include <climits>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace {
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

class CUtf8Encoder : public ITextEncoder
{
public:
    std::string Prefix() const override { return kUtf8Bom; }
    std::string SourceName() const override { return std::to_string(m_nCodePage); }

protected:
    explicit CUtf8Encoder(unsigned codePage) : m_nCodePage(codePage) {}

    unsigned m_nCodePage;
};

#ifdef _WIN32

class CWindowsEncoder : public CUtf8Encoder
{
public:
    explicit CWindowsEncoder(unsigned codePage) : CUtf8Encoder(codePage) {}

    bool Encode(const std::string& text, std::string& out) override
    {
        out.clear();
        if (text.empty())
            return true;
        if (text.size() > INT_MAX / 4)
            return false;
        // MB_ERR_INVALID_CHARS: an invalid sequence fails instead of becoming a default character.
        const int nText = static_cast<int>(text.size());
        const int nWide = MultiByteToWideChar(m_nCodePage, MB_ERR_INVALID_CHARS, text.data(), nText, nullptr, 0);
        if (nWide <= 0)
            return false;
        std::wstring wide(static_cast<size_t>(nWide), L'\0');
        MultiByteToWideChar(m_nCodePage, MB_ERR_INVALID_CHARS, text.data(), nText, wide.data(), nWide);
        const int nOut = WideCharToMultiByte(CP_UTF8, 0, wide.data(), nWide, nullptr, 0, nullptr, nullptr);
        if (nOut <= 0)
            return false;
        out.resize(static_cast<size_t>(nOut));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), nWide, out.data(), nOut, nullptr, nullptr);
        return true;
    }
};

#else

// The iconv name of a Windows code page: "CP" and the number for most of them.
std::string IconvName(unsigned codePage)
{
    if (codePage == 65001)
        return "UTF-8";
    if (codePage == 54936)
        return "GB18030";
    if (codePage == 20127)
        return "ASCII";
    if ((codePage >= 28591 && codePage <= 28599) || codePage == 28603 || codePage == 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// Code page 936's two-byte sequences that Windows takes as private-use characters and the C
// library's table lacks: GBK's user-defined areas (AAA1 to AFFE, F8A1 to FEFE, A140 to A7A0)
// and the other unassigned places, in Windows' order. Each run is one lead byte's trail bytes
// from `first` to `last`, the characters from `codePoint` on.
struct PrivateUseRun
{
    unsigned char lead;
    unsigned char first;
    unsigned char last;
    char32_t codePoint;
};
constexpr PrivateUseRun kGbkPrivateUse[] = {
    {0xA1, 0x40, 0x7E, 0xE4C6}, {0xA1, 0x80, 0xA0, 0xE505}, {0xA2, 0x40, 0x7E, 0xE526},
    {0xA2, 0x80, 0xA0, 0xE565}, {0xA2, 0xAB, 0xB0, 0xE766}, {0xA2, 0xE3, 0xE4, 0xE76C},
    {0xA2, 0xEF, 0xF0, 0xE76E}, {0xA2, 0xFD, 0xFE, 0xE770}, {0xA3, 0x40, 0x7E, 0xE586},
    {0xA3, 0x80, 0xA0, 0xE5C5}, {0xA4, 0x40, 0x7E, 0xE5E6}, {0xA4, 0x80, 0xA0, 0xE625},
    {0xA4, 0xF4, 0xFE, 0xE772}, {0xA5, 0x40, 0x7E, 0xE646}, {0xA5, 0x80, 0xA0, 0xE685},
    {0xA5, 0xF7, 0xFE, 0xE77D}, {0xA6, 0x40, 0x7E, 0xE6A6}, {0xA6, 0x80, 0xA0, 0xE6E5},
    {0xA6, 0xB9, 0xC0, 0xE785}, {0xA6, 0xD9, 0xDF, 0xE78D}, {0xA6, 0xEC, 0xED, 0xE794},
    {0xA6, 0xF3, 0xF3, 0xE796}, {0xA6, 0xF6, 0xFE, 0xE797}, {0xA7, 0x40, 0x7E, 0xE706},
    {0xA7, 0x80, 0xA0, 0xE745}, {0xA7, 0xC2, 0xD0, 0xE7A0}, {0xA7, 0xF2, 0xFE, 0xE7AF},
    {0xA8, 0x96, 0xA0, 0xE7BC}, {0xA8, 0xBC, 0xBC, 0xE7C7}, {0xA8, 0xBF, 0xBF, 0xE7C8},
    {0xA8, 0xC1, 0xC4, 0xE7C9}, {0xA8, 0xEA, 0xFE, 0xE7CD}, {0xA9, 0x58, 0x58, 0xE7E2},
    {0xA9, 0x5B, 0x5B, 0xE7E3}, {0xA9, 0x5D, 0x5F, 0xE7E4}, {0xA9, 0x89, 0x95, 0xE7E7},
    {0xA9, 0x97, 0xA3, 0xE7F4}, {0xA9, 0xF0, 0xFE, 0xE801}, {0xAA, 0xA1, 0xFE, 0xE000},
    {0xAB, 0xA1, 0xFE, 0xE05E}, {0xAC, 0xA1, 0xFE, 0xE0BC}, {0xAD, 0xA1, 0xFE, 0xE11A},
    {0xAE, 0xA1, 0xFE, 0xE178}, {0xAF, 0xA1, 0xFE, 0xE1D6}, {0xD7, 0xFA, 0xFE, 0xE810},
    {0xF8, 0xA1, 0xFE, 0xE234}, {0xF9, 0xA1, 0xFE, 0xE292}, {0xFA, 0xA1, 0xFE, 0xE2F0},
    {0xFB, 0xA1, 0xFE, 0xE34E}, {0xFC, 0xA1, 0xFE, 0xE3AC}, {0xFD, 0xA1, 0xFE, 0xE40A},
    {0xFE, 0x50, 0x7E, 0xE815}, {0xFE, 0x80, 0xA0, 0xE844}, {0xFE, 0xA1, 0xFE, 0xE468},
};

// The private-use character of a two-byte sequence of code page 936; 0 for none.
char32_t GbkPrivateUse(unsigned char lead, unsigned char trail)
{
    for (const PrivateUseRun& run : kGbkPrivateUse)
        if (run.lead == lead && trail >= run.first && trail <= run.last)
            return run.codePoint + (trail - run.first);
    return 0;
}

// True for UTF-8 as Windows takes it: no overlong form, no surrogate, nothing beyond
// U+10FFFF. glibc's converter from UTF-8 lets the forms of larger numbers through.
bool IsStrictUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t n;
        if (lead < 0x80)
            n = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            n = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            n = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            n = 4;
        else
            return false;
        if (i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        const unsigned char second = n > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second > 0x8F))
            return false;  // overlong, a surrogate, beyond U+10FFFF
        i += n;
    }
    return true;
}

class CIconvEncoder : public CUtf8Encoder
{
public:
    CIconvEncoder(unsigned codePage, iconv_t cd) : CUtf8Encoder(codePage), m_cd(cd) {}
    ~CIconvEncoder() override { iconv_close(m_cd); }
    CIconvEncoder(const CIconvEncoder&) = delete;
    CIconvEncoder& operator=(const CIconvEncoder&) = delete;

    bool Encode(const std::string& text, std::string& out) override
    {
        out.clear();
        if (m_nCodePage == 65001) {
            if (!IsStrictUtf8(text))
                return false;
            out = text;
            return true;
        }
        if (m_nCodePage != 936)
            return Convert(text.data(), text.size(), out);
        // Code page 936 as Windows converts it: the private-use places here, the rest by iconv.
        size_t start = 0;
        for (size_t i = 0; i < text.size();) {
            const unsigned char lead = static_cast<unsigned char>(text[i]);
            if (lead < 0x81 || lead == 0xFF || i + 1 == text.size()) {
                ++i;
                continue;
            }
            const char32_t cp = GbkPrivateUse(lead, static_cast<unsigned char>(text[i + 1]));
            if (cp != 0) {
                if (!Convert(text.data() + start, i - start, out))
                    return false;
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
                start = i + 2;
            }
            i += 2;
        }
        return Convert(text.data() + start, text.size() - start, out);
    }

private:
    // Appends `size` bytes from `text` converted; false when they are not valid text.
    bool Convert(const char* text, size_t size, std::string& out)
    {
        if (size == 0)
            return true;
        // Each piece starts in the initial state; iconv takes a non-const input pointer.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string in(text, size);
        char* pIn = in.data();
        size_t nIn = in.size();
        const size_t nBefore = out.size();
        out.resize(nBefore + in.size() * 2 + 8);
        size_t nUsed = nBefore;
        for (;;) {
            char* pOut = out.data() + nUsed;
            size_t nRoom = out.size() - nUsed;
            const size_t result = iconv(m_cd, &pIn, &nIn, &pOut, &nRoom);
            nUsed = out.size() - nRoom;
            if (result != static_cast<size_t>(-1))
                break;
            if (errno != E2BIG)
                return false;  // EILSEQ: an invalid sequence; EINVAL: a character cut off at the end
            out.resize(out.size() * 2);
        }
        out.resize(nUsed);
        return true;
    }

    iconv_t m_cd;
};

#endif
}  // namespace

#ifdef _WIN32

unsigned DefaultCodePage()
{
    return GetACP();
}

std::unique_ptr<ITextEncoder> OpenUtf8Encoder(unsigned codePage)
{
    // A code page that the system does not have, or one that cannot report invalid text
    // (those that take no flags), is refused before any file is read.
    wchar_t probe;
    if (codePage > 0xFFFF || !IsValidCodePage(codePage) ||
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, "A", 1, &probe, 1) != 1)
        return nullptr;
    return std::make_unique<CWindowsEncoder>(codePage);
}

#else

unsigned DefaultCodePage()
{
    return 936;
}

std::unique_ptr<ITextEncoder> OpenUtf8Encoder(unsigned codePage)
{
    const iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<CIconvEncoder>(codePage, cd);
}

#endif

bool KeepsAscii(ITextEncoder& encoder)
{
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    std::string out;
    return encoder.Encode(ascii, out) && out == ascii;
}
