// The server list: parsing ServerList.txt and the text of ip.txt.
#include "launcher/logic/manifests/server_list.h"

#include "launcher/logic/core/text_fields.h"
#include "platform/os/text_file.h"
#include "platform/rtl/strings.h"

namespace logic {

namespace {
constexpr size_t kLineBuffer = 1024;  // at most 1023 characters a line
constexpr size_t kShortestLine = 5;   // this many characters or fewer, line end included: skipped
constexpr size_t kFieldLimit = 255;   // the name and address fields hold 256 bytes, terminator included
constexpr int kSplitLimit = 1024;
}  // namespace

std::optional<STRUCT_SERVER_LIST_INFO> ParseServerLine(std::string_view line, bool* numberOutOfRange) {
  if (line.size() <= kShortestLine || line.front() == ';') return std::nullopt;
  const std::string text = CutAtLineEnd(line);
  STRUCT_SERVER_LIST_INFO record;
  bool idOutOfRange = false;
  bool paramOutOfRange = false;
  record.id = rtl::StrToIntLoose(SplitField(text, ',', 0, kSplitLimit), &idOutOfRange);
  record.name = SplitField(text, ',', 1, kSplitLimit).substr(0, kFieldLimit);
  record.address = SplitField(text, ',', 2, kSplitLimit).substr(0, kFieldLimit);
  record.param = rtl::StrToIntLoose(SplitField(text, ',', 3, kSplitLimit), &paramOutOfRange);
  if (numberOutOfRange != nullptr) *numberOutOfRange = idOutOfRange || paramOutOfRange;
  return record;
}

std::vector<STRUCT_SERVER_LIST_INFO> ReadServerList(os::File& file, std::vector<std::string>* notes) {
  std::vector<STRUCT_SERVER_LIST_INFO> records;
  std::string line;
  while (file.ReadLine(line, kLineBuffer)) {
    bool numberOutOfRange = false;
    auto record = ParseServerLine(line, &numberOutOfRange);
    if (!record) continue;
    if (numberOutOfRange && notes != nullptr) {
      notes->push_back("ServerList.txt: a number of server \"" + record->name +
                       "\" is out of range; read as its bound");
    }
    records.push_back(std::move(*record));
  }
  return records;
}

std::string IpFileText(const std::string& address, int32_t param) {
  // Written in text mode: the line feed reaches the file as CR LF.
  return address + "\n" + std::to_string(param);
}

}  // namespace logic
