#pragma once
// The field splitter, trimmer and line splitter that every reader of the
// launcher's text files uses, and the ANSI/UTF-16 conversions. Pure: safe on
// any thread; a refusal is returned, never shown.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/strings.h"

namespace logic {

std::optional<UnicodeString> AnsiToWide(std::string_view ansi);
std::optional<std::string> WideToAnsi(std::u16string_view wide);
// At most 1023 bytes of ANSI text; a longer result gives nothing and sets
// `*tooLong`.
std::optional<std::string> WideToAnsiWithin1023(std::u16string_view wide, bool* tooLong = nullptr);
// AnsiToWide / WideToAnsi with a failed conversion read as an empty text.
UnicodeString Widen(std::string_view ansi);
std::string Narrow(std::u16string_view wide);

// Field n (from 0) of `text` split at `separator`. With fewer separators the
// last field is returned. A field that reaches maxLen characters gives an
// empty text and sets `*tooLong` (which is left alone otherwise).
std::string SplitField(std::string_view text, char separator, int n, int maxLen, bool* tooLong = nullptr);
// `text` without the white space (isspace) at either end; bytes >= 128 are
// never white space.
std::string TrimSpaces(std::string_view text);
// The lines of `text`, split at line feeds, each without its line end (LF or
// CR LF); a last line without a line end counts, an empty text has none.
std::vector<std::string_view> TextLines(std::string_view text);
// Pieces between carriage returns, each widened; line feeds stay in the pieces.
std::vector<UnicodeString> SplitLines(std::string_view text);
// The text up to its first carriage return or line feed.
std::string CutAtLineEnd(std::string_view text);

// The ctime() text of `when` with its line end turned into a space:
// "Thu Jan  2 09:05:07 2025 ".
std::string FormatLogTimestamp(std::time_t when);

}  // namespace logic
