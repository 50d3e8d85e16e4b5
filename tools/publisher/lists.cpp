/*
 * Builds and checks the small text formats a site serves: file lists, the switch list and the
 * server list. The formats have no escaping, so values are checked before they are joined, and a
 * value that would break a line ends in a PublishError instead of a damaged text. The switches and
 * server lines also pass through the parsers in logic, so the tool accepts what those parsers
 * accept. The writers only return text and leave storing it to their caller; ReadSwitches is the
 * one function that opens a file.
 */
#include "tools/publisher/lists.h"

#include <cctype>

#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/manifests/server_list.h"
#include "launcher/logic/remote/remote_switches.h"
#include "platform/os/codepage.h"
#include "platform/os/text_file.h"
#include "platform/rtl/strings.h"
#include "tools/publisher/game_tree.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

constexpr size_t kServerFieldLimit = 255;

// A comma would shift the fields after it and a line end would start another entry. An empty field
// passes.
void CheckField(const std::string& field, size_t line) {
  if (field.find_first_of(",\r\n") != std::string::npos)
    throw PublishError("file list line " + std::to_string(line) + ": the field \"" + field +
                       "\" holds a ',' or a line end");
}

// Looks only at the start of the text: blanks, one optional sign, then a digit. " -12" passes,
// while "", "+" and "x7" fail.
bool IsDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // The cast matters because isdigit is undefined for negative values, which bytes above 127 are
  // where char is signed.
  return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

}  // namespace

// Size and checksum keep their defaults, so ":Delete" with "a.txt" is later written as
// ":Delete,a.txt,0,00".
ListEntry CommandEntry(std::string_view command, std::string_view argument) {
  ListEntry entry;
  entry.fileName = command;
  entry.url = argument;
  return entry;
}

std::string FileListText(const std::vector<ListEntry>& entries) {
  if (entries.empty() || entries.size() > static_cast<size_t>(kMaxListEntries))
    throw PublishError("a file list holds 1 to 999 entries, not " + std::to_string(entries.size()));
  std::string text = std::to_string(entries.size()) + "\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const ListEntry& entry = entries[i];
    const size_t lineNumber = i + 2;
    for (const std::string* field : {&entry.fileName, &entry.url, &entry.checksum}) CheckField(*field, lineNumber);
    if (entry.size < 0 || entry.size >= kLauncherSizeLimit)
      throw PublishError("file list line " + std::to_string(lineNumber) + ": " + entry.fileName +
                         " is 2 GiB or more, which the launcher cannot measure");
    const std::string line = entry.fileName + "," + entry.url + "," + std::to_string(entry.size) + "," + entry.checksum;
    if (line.size() > kLineLimit)
      throw PublishError("file list line " + std::to_string(lineNumber) + " (" + entry.fileName + ") is " +
                         std::to_string(line.size()) + " characters long; the launcher reads at most 1023");
    text += line + "\n";
  }
  return text;
}

// Line ends are put before each further line, so the last line has none: maintenance without a
// page ends in "maintain=1".
std::string SwitchListText(const Switches& switches) {
  if (switches.page.find_first_of("\r\n=") != std::string::npos)
    throw PublishError("the page address may not hold '=' or a line end: " + switches.page);
  std::string text = "; switches written by veq-publish\r\nmaintain=";
  text += switches.maintenance ? "1" : "0";
  if (!switches.page.empty()) text += "\r\nluancher_web=" + switches.page;
  return text;
}

// A file that does not open is no error here: the text stays empty and the result is whatever the
// parser makes of an empty list.
Switches ReadSwitches(const std::string& path) {
  os::File file = os::File::Open(os::NativePath(path), "rb");
  std::string text;
  if (file) {
    char buffer[4096];
    size_t got = 0;
    while ((got = file.ReadBytes(buffer, sizeof buffer)) > 0) text.append(buffer, got);
  }
  const logic::RemoteSwitches parsed = logic::ParseSwitchList(text);
  Switches switches;
  switches.maintenance = parsed.maintenance;
  if (parsed.launcherWebUrl) switches.page = rtl::Utf16ToUtf8(*parsed.launcherWebUrl);
  return switches;
}

std::string CheckedServerList(std::string_view text) {
  std::string published;
  size_t servers = 0;
  size_t number = 0;
  for (const std::string_view textLine : logic::TextLines(text)) {
    const std::string line(textLine);
    ++number;
    const std::string where = "server list line " + std::to_string(number);
    // Comments and empty lines are copied without the checks below, but they are counted, so the
    // number in an error matches the operator's file.
    if (line.empty() || line.front() == ';') {
      published += line + "\n";
      continue;
    }
    if (line.size() > kLineLimit) throw PublishError(where + " is longer than the launcher reads (1023 characters with the line end)");
    const std::string problem = line.find('\r') != std::string::npos ? "a carriage return in the line" : "";
    if (!problem.empty()) throw PublishError(where + ": " + problem);
    const std::optional<logic::STRUCT_SERVER_LIST_INFO> server = logic::ParseServerLine(line + "\n");
    if (!server) throw PublishError(where + " is too short for the launcher to read (\"" + line + "\")");
    std::vector<std::string> fields;
    // Splits at every comma and keeps empty pieces: "1,A,,5" gives four fields with the third
    // empty, and a comma inside a name gives a fifth field. Both are refused by the next test.
    for (size_t from = 0;;) {
      const size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (fields.size() != 4 || !IsDecimal(fields[0]) || !IsDecimal(fields[3]) || fields[1].empty() ||
        fields[2].empty())
      throw PublishError(where + " is not \"ID,NAME,ADDRESS,NUMBER\" (a number, a name, an address, a number): " + line);
    if (fields[1].size() > kServerFieldLimit || fields[2].size() > kServerFieldLimit)
      throw PublishError(where + ": the name and the address hold at most 255 bytes");
    if (!CodePageCarries(line))
      throw PublishError(where + ": characters that the code page " + os::AnsiCodePage() + " cannot carry");
    published += line + "\n";
    ++servers;
  }
  // A list of nothing but comments and empty lines gets this far, and is refused here.
  if (servers == 0) throw PublishError("the server list names no server");
  // Tested on the finished text, because a comment at the top is also part of what the launcher
  // sees first.
  if (logic::IsServiceErrorText(logic::ServiceAnswerHead(rtl::Utf8ToUtf16(published))))
    throw PublishError("the server list begins like an error answer (\"Error:\"), which the launcher retries forever");
  return published;
}

}  // namespace publisher
