// The server list: parsing ServerList.txt, the server combo box and ip.txt.
#include "launcher/manifests/server_list.h"

#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"
#include "platform/os/text_file.h"
#include "platform/rtl/strings.h"

namespace {
constexpr size_t kLineBuffer = 1024;  // at most 1023 characters a line
constexpr size_t kShortestLine = 5;   // this many characters or fewer, line end included: skipped
constexpr size_t kFieldLimit = 255;   // the name and address fields hold 256 bytes, terminator included
constexpr int kSplitLimit = 1024;
}  // namespace

// Gives nullopt for a line to be skipped. "3,East,host,7" becomes id 3, name East, address host
// and param 7, while "1,a," with its line feed is 5 characters and is skipped. The length test
// comes first, so front() is not called on an empty line.
std::optional<STRUCT_SERVER_LIST_INFO> ParseServerLine(std::string_view line) {
  if (line.size() <= kShortestLine || line.front() == ';') return std::nullopt;
  const std::string text = CutAtLineEnd(line);
  STRUCT_SERVER_LIST_INFO record;
  record.id = rtl::StrToIntLoose(SplitField(text, ',', 0, kSplitLimit));
  record.name = SplitField(text, ',', 1, kSplitLimit).substr(0, kFieldLimit);
  record.address = SplitField(text, ',', 2, kSplitLimit).substr(0, kFieldLimit);
  record.param = rtl::StrToIntLoose(SplitField(text, ',', 3, kSplitLimit));
  return record;
}

// Skipped lines leave no gap in the result, so a record's index is its place among the accepted
// lines, not its line number.
std::vector<STRUCT_SERVER_LIST_INFO> ReadServerList(os::File& file) {
  std::vector<STRUCT_SERVER_LIST_INFO> records;
  std::string line;
  while (file.ReadLine(line, kLineBuffer)) {
    if (auto record = ParseServerLine(line)) records.push_back(std::move(*record));
  }
  return records;
}

std::string IpFileText(const std::string& address, int32_t param) {
  // Written in text mode: the line feed reaches the file as CR LF.
  return address + "\n" + std::to_string(param);
}

void TForm2::LoadServerList() {
  // While disabled, the combo box's change handler ignores the selections
  // made below.
  ComboBoxServerList.Enabled = false;
  os::File file = os::File::Open(exeDirA + kServerListFileName, "r");
  // Without the file the box stays disabled and the former serverList is kept.
  if (!file) {
    WriteLog(Narrow(u"Error ***** 找不到 ServerList.txt"));
    return;
  }
  WriteLog(Narrow(u"读取 ServerList.txt"));
  serverList.clear();
  ComboBoxServerList.Clear();
  serverList = ReadServerList(file);
  // Items are added in the order of serverList, so an index in the box is also an index in the
  // list. The change handler relies on this.
  for (const STRUCT_SERVER_LIST_INFO& server : serverList) ComboBoxServerList.AddItem(Widen(server.name));
  file.Close();
  // The first server is only the default shown; selectedServerIndex and the settings change when
  // the loop below finds the saved id.
  ComboBoxServerList.SetItemIndex(0);

  // The loop does not stop at a match, so of several servers with the same id the last one wins.
  for (size_t i = 0; i < serverList.size(); ++i) {
    if (serverList[i].id != settings.serverId) continue;
    ComboBoxServerList.SetItemIndex(static_cast<int>(i));
    selectedServerIndex = static_cast<int32_t>(i);
    // Stored before WriteIpFile, which takes the address from the settings.
    settings.serverAddress = serverList[i].address;
    WriteIpFile();
  }
  ComboBoxServerList.Enabled = true;
}

void TForm2::WriteIpFile() {
  os::ReplaceFileContents(exeDirA + kIpFileName, IpFileText(settings.serverAddress, settings.serverParam), "w");
}

void TForm2::ComboBoxServerListChange() {
  if (ComboBoxServerList.Selected() == nullptr || !optionsReady || !ImageDialogBG.Visible ||
      !ComboBoxServerList.Enabled) {
    return;
  }
  selectedServerIndex = ComboBoxServerList.ItemIndex();
  // In these two states only the index is remembered; the settings and their file stay as they
  // are.
  if (status == STATUS_NONE || status == STATUS_SYSTEM_READY) return;
  if (selectedServerIndex >= 0 && static_cast<size_t>(selectedServerIndex) < serverList.size()) {
    const STRUCT_SERVER_LIST_INFO& server = serverList[static_cast<size_t>(selectedServerIndex)];
    settings.serverId = server.id;
    settings.serverAddress = server.address;
    settings.serverParam = server.param;
    SaveSettings();
    ShowSettingsLabels();
    return;
  }
  // An index outside the list leaves nothing selected, in the box and in selectedServerIndex
  // alike.
  ComboBoxServerList.SetItemIndex(-1);
  selectedServerIndex = -1;
}
