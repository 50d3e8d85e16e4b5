/*
 * Cuts, trims and converts the text of the launcher's files. The conversions rest on one pair of
 * os functions and report failure as nullopt; SplitLines goes through Widen, so a piece that
 * cannot be converted becomes an empty line instead of stopping the split. TextLines returns views
 * into its argument, which must outlive them, while the other splitters return copies.
 */
#include "launcher/logic/core/text_fields.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/os/codepage.h"

namespace logic {

std::string FormatLogTimestamp(std::time_t when) {
  std::tm local{};
  // localtime_r fills this local struct, so threads do not share the static buffer of localtime.
  localtime_r(&when, &local);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // ctime's own layout, with its closing line feed already turned into a space.
  char text[64];
  // tm_year counts from 1900, so 125 prints as 2025. The width in %3d supplies the blank before
  // the day as well as its padding.
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d ", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, 1900 + local.tm_year);
  return text;
}

std::optional<UnicodeString> AnsiToWide(std::string_view ansi) { return os::AnsiToUtf16(ansi); }
std::optional<std::string> WideToAnsi(std::u16string_view wide) { return os::Utf16ToAnsi(wide); }

std::optional<std::string> WideToAnsiWithin1023(std::u16string_view wide, bool* tooLong) {
  constexpr size_t kTarget = 1024;  // terminator included
  std::optional<std::string> ansi = os::Utf16ToAnsi(wide);
  // `*tooLong` stays untouched here, which lets a caller tell a failed conversion from a long
  // text.
  if (!ansi) return std::nullopt;
  if (ansi->size() + 1 > kTarget) {
    if (tooLong != nullptr) *tooLong = true;
    return std::nullopt;
  }
  return ansi;
}

UnicodeString Widen(std::string_view ansi) { return AnsiToWide(ansi).value_or(UnicodeString()); }
std::string Narrow(std::u16string_view wide) { return WideToAnsi(wide).value_or(std::string()); }

// Collects one field at a time and drops it at each separator until n have passed: for "a|b|c" and
// n = 1 the second '|' raises the counter to 2 and "b" is returned. The limit also applies to the
// skipped fields, so an overlong field 0 ends the call even when field 1 is wanted.
std::string SplitField(std::string_view text, char separator, int n, int maxLen, bool* tooLong) {
  std::string field;
  int counter = 0;
  for (char c : text) {
    if (c == separator) {
      ++counter;
      if (counter > n) return field;
      field.clear();
      continue;
    }
    field.push_back(c);
    if (static_cast<int>(field.size()) >= maxLen) {
      if (tooLong != nullptr) *tooLong = true;
      return std::string();
    }
  }
  return field;
}

std::string TrimSpaces(std::string_view text) {
  auto isSpace = [](char c) {
    // isspace is undefined for a negative char, hence the cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 128 && std::isspace(u);
  };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string_view> TextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\n" gives one line, since nothing is left after the line feed; "a\n\nb" gives three, the
  // middle one empty.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<UnicodeString> SplitLines(std::string_view text) {
  std::vector<UnicodeString> lines;
  size_t start = 0;
  // "a\r\nb" gives the pieces "a" and "\nb".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines.push_back(Widen(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(Widen(text.substr(start)));
  return lines;
}

std::string CutAtLineEnd(std::string_view text) {
  const size_t end = text.find_first_of("\r\n");
  return std::string(text.substr(0, end));
}

}  // namespace logic
