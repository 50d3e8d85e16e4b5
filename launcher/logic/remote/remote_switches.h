#pragma once
// The service's switch list and its error answers, as plain functions of text.
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/strings.h"

namespace logic {

struct RemoteSwitches {
  bool maintenance = false;                      // "maintain" was "1"
  std::optional<UnicodeString> launcherWebUrl;   // the last "luancher_web" value
  int overlongFields = 0;                        // keys and values of 1024 characters or more
};

// Applies the switch list (ANSI text). Lines are cut at carriage returns
// only; a line is used when it has more than 2 characters and does not begin
// with ';'. Key and value are the fields before and after the first '=',
// with CR and LF turned into blanks and white space trimmed; keys are
// compared exactly. A key or value that reaches 1024 characters reads as
// empty and is counted.
RemoteSwitches ParseSwitchList(std::string_view ansiText);

// The part of an answer that the error test examines and logs: its ANSI
// form, at most 1023 bytes.
std::string ServiceAnswerHead(const UnicodeString& answer);

// True when the text before the first ':' (the whole text without one),
// trimmed, is exactly "Error".
bool IsServiceErrorText(std::string_view ansiHead);

}  // namespace logic
