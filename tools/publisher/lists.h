#pragma once
// The text files the launcher reads from a site, written so that its
// readers take them exactly as meant.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace publisher {

inline constexpr int32_t kMaxListEntries = 999;

// One line of a file list: a file to download, or a command (":Restore",
// ":Exec", ":Delete") with its argument, size 0 and checksum "00".
struct ListEntry {
  std::string fileName;
  std::string url;
  int64_t size = 0;
  std::string checksum = "00";
};

ListEntry CommandEntry(std::string_view command, std::string_view argument);

// The count line and one line per entry. Throws for no entries or more than
// 999, a field holding ',' or a line end, a size of 2 GiB or more, or a
// line over 1023 characters.
std::string FileListText(const std::vector<ListEntry>& entries);

struct Switches {
  bool maintenance = false;
  std::string page;  // "luancher_web": where a click on the picture leads; empty for none
};

// The switch list answer: CR LF between lines (the launcher cuts lines at
// carriage returns), a comment only as the first line.
std::string SwitchListText(const Switches& switches);
// The switches of a site's current answer, as the launcher reads them.
Switches ReadSwitches(const std::string& path);

// The operator's server list, checked line by line against the launcher's
// reader: every line that is not empty or a comment must become a server
// with a number, a name and an address of at most 255 bytes. Returns the
// text to publish (LF line ends). Throws naming the line.
std::string CheckedServerList(std::string_view text);

}  // namespace publisher
