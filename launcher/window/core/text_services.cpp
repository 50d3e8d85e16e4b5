#include "launcher/window/core/text_services.h"

#include <ctime>

#include "platform/os/text_file.h"
#include "platform/ui/backend.h"

LogSettings& Logs() {
  static LogSettings settings;
  return settings;
}

namespace {

// Texts from the service can hold line ends and other control characters;
// written as they are they would start lines of their own or hide parts of
// the line, so they are written as \n, \r, \t and \xNN.
void AppendEscaped(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      line.push_back(c);
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      line += "\\x";
      line.push_back(kHex[u >> 4]);
      line.push_back(kHex[u & 0xF]);
    }
  }
}

std::string LogLine(std::string_view text) {
  std::string line = "[";
  line += logic::FormatLogTimestamp(std::time(nullptr));
  line += "] ";
  AppendEscaped(line, text);
  line.push_back('\n');
  return line;
}

// Texts written in this source are UTF-16 literals, so they reach the box
// right whatever the ANSI code page is.
void ShowErrorText(const char16_t* text) {
  ui::CurrentBackend().ShowMessageBox(ui::MessageBoxKind::Error, u"错误", text);
}

void AppendLine(const std::string& path, const std::string& line, const char16_t* failureText) {
  // A log that is a link (planted to make the launcher write elsewhere) is
  // not written through.
  os::File f = os::File::Open(os::AnsiPath(path), "a", os::File::Links::Refuse);
  if (!f) {
    ShowErrorText(failureText);
    return;
  }
  f.Write(line);
  f.Close();
}

void ShowBox(ui::MessageBoxKind kind, const char16_t* caption, std::string_view text) {
  ui::CurrentBackend().ShowMessageBox(kind, caption, logic::AnsiToWide(text).value_or(UnicodeString()));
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
    line.resize(kLineBuffer - 2);
    line.push_back('\n');
  }
  AppendLine(Logs().exeDirA + "ComboError.log", line, u"无法打开日志文件 ComboError.log");
}

void WriteErrorLogLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteErrorLog(line);
}

void ShowInfoBox(std::string_view text) { ShowBox(ui::MessageBoxKind::Information, u"提示", text); }
void ShowErrorBox(std::string_view text) { ShowBox(ui::MessageBoxKind::Error, u"错误", text); }

void ShowFieldTooLongBox() { ShowErrorText(u"!转换字符串太长错误 "); }

std::optional<std::string> WideToAnsiLimited(std::u16string_view wide) {
  bool tooLong = false;
  std::optional<std::string> ansi = logic::WideToAnsiWithin1023(wide, &tooLong);
  if (tooLong) ShowErrorText(u"转换后的字符串长度超过目标数组大小。");
  return ansi;
}
