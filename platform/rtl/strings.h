#pragma once
// String types of the design: UTF-16 "wide" strings for controls, URLs and
// service answers; narrow strings in the ANSI code page for files and logs.
#include <string>
#include <string_view>

using UnicodeString = std::u16string;
using AnsiString = std::string;

namespace rtl {

// UTF-8 <-> UTF-16 for literals and diagnostics written in the source; the
// ANSI code page conversions live in platform/os/codepage.h.
UnicodeString Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Decimal conversion as the C runtime reads numbers: leading blanks, an
// optional sign, digits up to the first non-digit, 0 when there are none.
// A number beyond the type's range never wraps: it gives the nearest bound
// and sets `*outOfRange`, so that a caller can report or refuse it.
int StrToIntLoose(std::string_view text, bool* outOfRange = nullptr);
long long StrToInt64Loose(std::string_view text, bool* outOfRange = nullptr);

}  // namespace rtl
