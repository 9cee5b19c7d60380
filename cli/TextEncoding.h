// Names and codes in UTF-8 for telvar-convert --utf8, converted by the system's own
// converter: MultiByteToWideChar on Windows, iconv of the C library elsewhere. This is the
// command line's platform code; the core only sees the ITextEncoder interface.
#pragma once

#include <memory>

#include "write/OutputText.h"

// The code page of the input text when none is given: the system's ANSI code page on
// Windows, 936 (GBK) elsewhere, as the files come from Chinese Windows.
unsigned DefaultCodePage();

// An encoder from `codePage` (a Windows code page number) to UTF-8 with a byte-order mark;
// nullptr when the system cannot convert from that code page.
std::unique_ptr<ITextEncoder> OpenUtf8Encoder(unsigned codePage);

// True when the encoder passes the bytes 0x00 to 0x7F through as they are: the files'
// structure (tags, commas, digits, line ends) is ASCII, so a code page that changes those
// (EBCDIC, UTF-16, UTF-7) would garble every line.
bool KeepsAscii(ITextEncoder& encoder);
