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

class CIconvEncoder : public CUtf8Encoder
{
public:
    CIconvEncoder(unsigned codePage, iconv_t cd) : CUtf8Encoder(codePage), m_cd(cd) {}
    ~CIconvEncoder() override { iconv_close(m_cd); }
    CIconvEncoder(const CIconvEncoder&) = delete;
    CIconvEncoder& operator=(const CIconvEncoder&) = delete;

    bool Encode(const std::string& text, std::string& out) override
    {
        // Each text starts in the initial state; iconv takes a non-const input pointer.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string in = text;
        char* pIn = in.data();
        size_t nIn = in.size();
        out.assign(in.size() * 2 + 8, '\0');
        size_t nUsed = 0;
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

private:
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
