/*
 * Reads two kinds of service text. A switch list is taken line by line, each usable line split
 * into a key and a value that update one RemoteSwitches. An answer is cut to a bounded head by
 * ServiceAnswerHead, and IsServiceErrorText examines such a head.
 */
#include "launcher/logic/remote/remote_switches.h"

#include <algorithm>

#include "launcher/logic/core/text_fields.h"

namespace logic {

namespace {

constexpr int kFieldMax = 1024;

std::string SwitchField(std::string_view line, int n, int& overlongFields) {
  bool tooLong = false;
  std::string field = SplitField(line, '=', n, kFieldMax, &tooLong);
  if (tooLong) ++overlongFields;
  // Lines are cut at CR only, so in CRLF text a later line starts with LF; as a blank it is
  // trimmed off, and "\nmaintain" still matches "maintain".
  std::replace(field.begin(), field.end(), '\r', ' ');
  std::replace(field.begin(), field.end(), '\n', ' ');
  return TrimSpaces(field);
}

}  // namespace

RemoteSwitches ParseSwitchList(std::string_view ansiText) {
  RemoteSwitches switches;
  for (const UnicodeString& wideLine : SplitLines(ansiText)) {
    const std::string line = Narrow(wideLine);
    if (line.size() <= 2 || line.front() == ';') continue;
    const std::string key = SwitchField(line, 0, switches.overlongFields);
    const std::string value = SwitchField(line, 1, switches.overlongFields);
    if (key == "maintain") {
      // A later "maintain=0" does not undo an earlier "maintain=1".
      if (value == "1") switches.maintenance = true;
    } else if (key == "luancher_web") {
      switches.launcherWebUrl = Widen(value);
    }
  }
  return switches;
}

std::string ServiceAnswerHead(const UnicodeString& answer) {
  constexpr size_t kExamined = 1023;
  std::string head = Narrow(answer);
  if (head.size() > kExamined) head.resize(kExamined);
  return head;
}

bool IsServiceErrorText(std::string_view ansiHead) {
  return TrimSpaces(SplitField(ansiHead, ':', 0, kFieldMax)) == "Error";
}

}  // namespace logic
