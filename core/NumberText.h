// Decimal numbers in files, independent of the user's locale: "." is always the
// decimal point, whatever the regional settings of the machine say.
#pragma once

#include <string>
#include <string_view>

// C locale white space: space, tab, LF, VT, FF, CR.
inline bool IsBlankChar(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads a finite decimal number from the start of `text`: optional white space, an
// optional sign, digits with an optional "." ("12", "12.", ".5"), an optional exponent.
// No "inf", "nan" or hexadecimal; a value too large for a double is refused, one too small
// becomes zero. On success removes the number from `text`.
bool ReadDecimal(std::string_view& text, double& value);

// Appends `value` as "%.3f" would: correctly rounded, "-" for negative values.
void AppendFixed3(std::string& out, double value);
