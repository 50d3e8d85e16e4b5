#pragma once
// The window's text services: the two logs and the message boxes, and the
// wrappers that report what the text fields refuse. The fields themselves
// live in text_fields.h, below the window.
#ifdef VEQ_LOGIC_LIBRARY
#error "The logic library writes no logs and shows no boxes: return a reason instead."
#endif
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/logic/core/text_fields.h"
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
// Each line of `lines` as its own ComboError.log line.
void WriteErrorLogLines(const std::vector<std::string>& lines);

// Modal boxes ("提示" and "错误"); each blocks until it is closed.
void ShowInfoBox(std::string_view text);
void ShowErrorBox(std::string_view text);

// The box for a text field that reached its limit (see SplitField).
void ShowFieldTooLongBox();

// WideToAnsiWithin1023 that shows an error box for a result past 1023 bytes.
std::optional<std::string> WideToAnsiLimited(std::u16string_view wide);
