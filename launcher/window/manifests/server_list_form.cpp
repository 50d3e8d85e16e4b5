// The window's server list: the server combo box and ip.txt.
#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/manifests/server_list.h"
#include "platform/os/text_file.h"

// Fills the combo box from the server list file, then selects the server whose id is in the
// settings and writes its address to ip.txt.
void TForm2::LoadServerList() {
  // While disabled, the combo box's change handler ignores the selections
  // made below.
  ComboBoxServerList.Enabled = false;
  os::File file = os::File::Open(os::AnsiPath(exeDirA + logic::kServerListFileName), "r");
  if (!file) {
    WriteLog(logic::Narrow(u"Error ***** 找不到 ServerList.txt"));
    // Leaves before anything is cleared, so the earlier list stays and the box remains disabled.
    return;
  }
  WriteLog(logic::Narrow(u"读取 ServerList.txt"));
  serverList.clear();
  ComboBoxServerList.Clear();
  std::vector<std::string> notes;
  serverList = logic::ReadServerList(file, &notes);
  WriteErrorLogLines(notes);
  for (const logic::STRUCT_SERVER_LIST_INFO& server : serverList) ComboBoxServerList.AddItem(logic::Widen(server.name));
  file.Close();
  // The first server is shown unless the loop below finds the saved id; without a match
  // selectedServerIndex and the settings stay unchanged.
  ComboBoxServerList.SetItemIndex(0);

  // The loop does not stop at a match, so the last duplicate wins: with ids 3, 7, 7 and a saved 7,
  // index 2 is selected and ip.txt is written twice.
  for (size_t i = 0; i < serverList.size(); ++i) {
    if (serverList[i].id != settings.serverId) continue;
    ComboBoxServerList.SetItemIndex(static_cast<int>(i));
    selectedServerIndex = static_cast<int32_t>(i);
    settings.serverAddress = serverList[i].address;
    WriteIpFile();
  }
  ComboBoxServerList.Enabled = true;
}

// Takes the address from the settings, not the list, so serverAddress must be set before the call.
void TForm2::WriteIpFile() {
  os::ReplaceFileContents(os::AnsiPath(exeDirA + logic::kIpFileName), logic::IpFileText(settings.serverAddress, settings.serverParam),
                          "w");
}

void TForm2::ComboBoxServerListChange() {
  if (ComboBoxServerList.Selected() == nullptr || !optionsReady || !ImageDialogBG.Visible ||
      !ComboBoxServerList.Enabled) {
    return;
  }
  // The index is recorded before the status test, so in those two states the selection is
  // remembered while the saved settings stay as they were.
  selectedServerIndex = ComboBoxServerList.ItemIndex();
  if (status == logic::STATUS_NONE || status == logic::STATUS_SYSTEM_READY) return;
  if (selectedServerIndex >= 0 && static_cast<size_t>(selectedServerIndex) < serverList.size()) {
    const logic::STRUCT_SERVER_LIST_INFO& server = serverList[static_cast<size_t>(selectedServerIndex)];
    settings.serverId = server.id;
    settings.serverAddress = server.address;
    settings.serverParam = server.param;
    SaveSettings();
    ShowSettingsLabels();
    return;
  }
  // Reached only when the index does not fit serverList; box and index both go to -1 so that they
  // agree.
  ComboBoxServerList.SetItemIndex(-1);
  selectedServerIndex = -1;
}
