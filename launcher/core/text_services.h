#pragma once
// The launcher's shared text services: the two logs, the message boxes, the
// ANSI/UTF-16 conversions and the field splitter, trimmer and line splitter
// that every parser of the launcher's text files uses.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/strings.h"

// Where the logs go; the window fills this in when it is built.
struct LogSettings {
  bool testMode = false;
  std::string exeDirA;  // launcher folder with trailing '/', ANSI
};
LogSettings& Logs();

// Luancher.log in the current working folder, only in test mode.
void WriteLog(std::string_view text);
// ComboError.log in the launcher folder, always; a line is at most 1023 bytes.
void WriteErrorLog(std::string_view text);

// Modal boxes ("提示" and "错误"); each blocks until it is closed.
void ShowInfoBox(std::string_view text);
void ShowErrorBox(std::string_view text);

// The ctime() text of `when` with its line end turned into a space:
// "Thu Jan  2 09:05:07 2025 ".
std::string FormatLogTimestamp(std::time_t when);

std::optional<UnicodeString> AnsiToWide(std::string_view ansi);
std::optional<std::string> WideToAnsi(std::u16string_view wide);
// At most 1023 bytes of ANSI text; longer results give an error box and nothing.
std::optional<std::string> WideToAnsiLimited(std::u16string_view wide);
// AnsiToWide / WideToAnsi with a failed conversion read as an empty text.
UnicodeString Widen(std::string_view ansi);
std::string Narrow(std::u16string_view wide);

// Field n (from 0) of `text` split at `separator`. With fewer separators the
// last field is returned. A field that reaches maxLen characters shows an
// error box and gives an empty text.
std::string SplitField(std::string_view text, char separator, int n, int maxLen);
// `text` without the white space (isspace) at either end; bytes >= 128 are
// never white space.
std::string TrimSpaces(std::string_view text);
// Pieces between carriage returns, each widened; line feeds stay in the pieces.
std::vector<UnicodeString> SplitLines(std::string_view text);
// The text up to its first carriage return or line feed.
std::string CutAtLineEnd(std::string_view text);
