/*
 * Formats and appends log lines, shows message boxes, converts between ANSI and UTF-16, and cuts
 * text into fields and lines. Both logs build their line in LogLine and write it through
 * AppendLine. The settings behind Logs() decide whether WriteLog writes at all and where
 * WriteErrorLog puts its file; until they are filled in, the first does nothing and the second
 * uses a path without a folder. Widen and Narrow give empty text for a failed conversion, so
 * callers that must notice the failure use the optional forms.
 */
#include "launcher/core/text_services.h"

#include <cctype>
#include <cstdio>

#include "platform/os/codepage.h"
#include "platform/os/text_file.h"
#include "platform/ui/backend.h"

// One object for the whole process, built on the first call; callers change it through the
// reference.
LogSettings& Logs() {
  static LogSettings settings;
  return settings;
}

std::string FormatLogTimestamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // ctime's own layout, with its closing line feed already turned into a space.
  char text[64];
  // The %3d pads the day to three places, so the 2nd and the 12th give texts of equal length.
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d ", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, 1900 + local.tm_year);
  return text;
}

namespace {

// The timestamp ends in a space, so a line starts like "[Thu Jan  2 09:05:07 2025 ] ".
std::string LogLine(std::string_view text) {
  std::string line = "[";
  line += FormatLogTimestamp(std::time(nullptr));
  line += "] ";
  line.append(text);
  line.push_back('\n');
  return line;
}

// Texts written in this source are UTF-16 literals, so they reach the box
// right whatever the ANSI code page is.
void ShowErrorText(const char16_t* text) {
  ui::CurrentBackend().ShowMessageBox(ui::MessageBoxKind::Error, u"错误", text);
}

// The file is opened and closed for each line, so no handle stays open between calls. If the open
// fails, the line is dropped and the caller's text is shown in a box.
void AppendLine(const std::string& path, const std::string& line, const char16_t* failureText) {
  os::File f = os::File::Open(path, "a");
  if (!f) {
    ShowErrorText(failureText);
    return;
  }
  f.Write(line);
  f.Close();
}

void ShowBox(ui::MessageBoxKind kind, const char16_t* caption, std::string_view text) {
  ui::CurrentBackend().ShowMessageBox(kind, caption, AnsiToWide(text).value_or(UnicodeString()));
}

}  // namespace

void WriteLog(std::string_view text) {
  if (!Logs().testMode) return;
  AppendLine("Luancher.log", LogLine(text), u"无法打开日志文件 Luancher.log");
}

void WriteErrorLog(std::string_view text) {
  // The line is formatted into a 1024-byte buffer: at most 1023 bytes reach
  // the file. An over-long text is cut, but the line keeps its line feed so
  // the next line does not run on after it.
  constexpr size_t kLineBuffer = 1024;
  std::string line = LogLine(text);
  if (line.size() > kLineBuffer - 1) {
    // Leaves room for the line feed: 1022 bytes of the line plus the new feed make 1023.
    line.resize(kLineBuffer - 2);
    line.push_back('\n');
  }
  AppendLine(Logs().exeDirA + "ComboError.log", line, u"无法打开日志文件 ComboError.log");
}

void ShowInfoBox(std::string_view text) { ShowBox(ui::MessageBoxKind::Information, u"提示", text); }
void ShowErrorBox(std::string_view text) { ShowBox(ui::MessageBoxKind::Error, u"错误", text); }

std::optional<UnicodeString> AnsiToWide(std::string_view ansi) { return os::AnsiToUtf16(ansi); }
std::optional<std::string> WideToAnsi(std::u16string_view wide) { return os::Utf16ToAnsi(wide); }

std::optional<std::string> WideToAnsiLimited(std::u16string_view wide) {
  constexpr size_t kTarget = 1024;  // terminator included
  std::optional<std::string> ansi = os::Utf16ToAnsi(wide);
  if (!ansi) return std::nullopt;
  // The terminator counts, so 1023 bytes pass and 1024 are refused.
  if (ansi->size() + 1 > kTarget) {
    ShowErrorText(u"转换后的字符串长度超过目标数组大小。");
    return std::nullopt;
  }
  return ansi;
}

UnicodeString Widen(std::string_view ansi) { return AnsiToWide(ansi).value_or(UnicodeString()); }
std::string Narrow(std::u16string_view wide) { return WideToAnsi(wide).value_or(std::string()); }

std::string SplitField(std::string_view text, char separator, int n, int maxLen) {
  std::string field;
  int counter = 0;
  for (char c : text) {
    // For "a|b|c" and n = 1, the first bar clears "a"; the second raises the counter to 2 and
    // returns "b".
    if (c == separator) {
      ++counter;
      if (counter > n) return field;
      field.clear();
      continue;
    }
    field.push_back(c);
    // Fields before n are checked too, so an over-long earlier field also ends the call. With
    // maxLen 4, a field holds at most three characters.
    if (static_cast<int>(field.size()) >= maxLen) {
      ShowErrorText(u"!转换字符串太长错误 ");
      return std::string();
    }
  }
  return field;
}

std::string TrimSpaces(std::string_view text) {
  auto isSpace = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // The range test keeps bytes of multi-byte characters away from isspace, whose answer for them
    // depends on the locale.
    return u < 128 && std::isspace(u);
  };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<UnicodeString> SplitLines(std::string_view text) {
  std::vector<UnicodeString> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines.push_back(Widen(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // A closing carriage return adds no empty piece: "a\r" gives one line, and empty text gives
  // none.
  if (start < text.size()) lines.push_back(Widen(text.substr(start)));
  return lines;
}

std::string CutAtLineEnd(std::string_view text) {
  // With no line end this is npos, and substr then keeps the whole text.
  const size_t end = text.find_first_of("\r\n");
  return std::string(text.substr(0, end));
}
