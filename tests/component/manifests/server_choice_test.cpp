// The server list on a headless window: loading ServerList.txt into the
// combo box, re-selecting the stored server, ip.txt, and the player's choice.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/logic/manifests/server_list.h"
#include "launcher/logic/ui/settings_file.h"
#include "tests/support/launcher_fixture.h"

namespace {

// Loads a three-record server list into the combo box and follows a choice from there to the
// settings file and ip.txt. Each test stores a choice and writes the list before it builds the
// window, then calls LoadServerList. Later selections go through SetItemIndex, whose handler acts
// on the window's status, the option panel and the combo box's enabled state. The line starting
// with a semicolon is a comment and yields no server.
constexpr const char* kThreeServers =
    "; id,name,address,param\r\n"
    "0,Alpha,10.0.0.1,11\r\n"
    "1,Beta,10.0.0.2,12\r\n"
    "2,Gamma,10.0.0.3,13\r\n";

class ServerChoiceTest : public LauncherTest {
 protected:
  // A settings file holding a server choice.
  void StoreChoice(int32_t serverId, const std::string& address, int32_t param) {
    // Fields not set here keep their defaults, so the packed image can be compared byte for byte
    // with one a test builds the same way.
    logic::LauncherSettings s;
    s.serverId = serverId;
    s.serverAddress = address;
    s.serverParam = param;
    const logic::SettingsImage image = logic::PackSettings(s);
    // The written bytes are kept so that a test can prove the settings file was not rewritten.
    storedSettings = std::string(image.begin(), image.end());
    WriteFile(logic::kSettingsFileName, storedSettings);
  }
  std::string storedSettings;
};

TEST_F(ServerChoiceTest, StoredServerIsSelectedAgain) {
  StoreChoice(2, "old.address", 7);
  WriteFile(logic::kServerListFileName, kThreeServers);
  TForm2& form = Form();
  form.LoadServerList();

  EXPECT_EQ(form.ComboBoxServerList.Items(), (std::vector<UnicodeString>{u"Alpha", u"Beta", u"Gamma"}));
  EXPECT_EQ(form.ComboBoxServerList.ItemIndex(), 2);
  EXPECT_TRUE(form.ComboBoxServerList.Enabled);
  EXPECT_EQ(form.selectedServerIndex, 2);
  EXPECT_EQ(form.settings.serverAddress, "10.0.0.3");
  // The stored number, not the record's; the settings file is left alone.
  EXPECT_EQ(ReadFile("ip.txt"), "10.0.0.3\r\n7");
  EXPECT_EQ(form.settings.serverParam, 7);
  EXPECT_EQ(ReadFile(logic::kSettingsFileName), storedSettings);
}

TEST_F(ServerChoiceTest, UnknownServerIdSelectsTheFirstAndWritesNothing) {
  StoreChoice(7, "old.address", 7);
  WriteFile(logic::kServerListFileName, kThreeServers);
  WriteFile("ip.txt", "untouched");
  TForm2& form = Form();
  // The value 1 is a marker: the combo box falls back to position 0, but this field must not
  // follow it.
  form.selectedServerIndex = 1;
  form.LoadServerList();
  EXPECT_EQ(form.ComboBoxServerList.ItemIndex(), 0);
  EXPECT_EQ(form.selectedServerIndex, 1);
  EXPECT_EQ(form.settings.serverAddress, "old.address");
  EXPECT_EQ(ReadFile("ip.txt"), "untouched");
}

TEST_F(ServerChoiceTest, MissingListKeepsTheEarlierOne) {
  Options().testMode = true;  // the log lines go to Luancher.log only then
  StoreChoice(0, "10.0.0.1", 11);
  WriteFile(logic::kServerListFileName, kThreeServers);
  TForm2& form = Form();
  form.LoadServerList();
  std::filesystem::remove(Path(logic::kServerListFileName));
  form.LoadServerList();
  EXPECT_EQ(form.serverList.size(), 3u);
  EXPECT_EQ(form.ComboBoxServerList.Items().size(), 3u);
  // The old entries stay in the box after the failed load, but the player cannot pick from them.
  EXPECT_FALSE(form.ComboBoxServerList.Enabled);

  const std::string log = ReadFile("Luancher.log");
  const size_t read = log.find("] 读取 ServerList.txt\r\n");
  const size_t missing = log.find("] Error ***** 找不到 ServerList.txt\r\n");
  ASSERT_NE(read, std::string::npos) << log;
  ASSERT_NE(missing, std::string::npos) << log;
  // The first load logs the read and the second logs the missing file, so their order in the log
  // follows the two calls.
  EXPECT_LT(read, missing);
}

TEST_F(ServerChoiceTest, ChoiceIsOnlyRememberedBeforeTheServiceIsReached) {
  StoreChoice(0, "10.0.0.1", 11);
  WriteFile(logic::kServerListFileName, kThreeServers);
  TForm2& form = Form();
  form.LoadServerList();
  const std::string ipBefore = ReadFile("ip.txt");
  form.status = logic::STATUS_SYSTEM_READY;
  // This opens the option panel; with the panel hidden the handler would ignore the selection,
  // whatever the status.
  form.ImgBtnOptionClick();
  form.ComboBoxServerList.SetItemIndex(1);
  // The new position is remembered in memory, while the settings and both files still describe
  // server 0.
  EXPECT_EQ(form.selectedServerIndex, 1);
  EXPECT_EQ(form.settings.serverId, 0);
  EXPECT_EQ(ReadFile(logic::kSettingsFileName), storedSettings);
  EXPECT_EQ(ReadFile("ip.txt"), ipBefore);
}

TEST_F(ServerChoiceTest, ChoiceIsStoredAndHandedToTheClient) {
  StoreChoice(0, "10.0.0.1", 11);
  WriteFile(logic::kServerListFileName, kThreeServers);
  TForm2& form = Form();
  form.LoadServerList();
  form.status = logic::STATUS_LAUNCHER_READY;
  form.ImgBtnOptionClick();
  form.ComboBoxServerList.SetItemIndex(2);

  EXPECT_EQ(form.selectedServerIndex, 2);
  logic::LauncherSettings expected;
  expected.serverId = 2;
  expected.serverAddress = "10.0.0.3";
  // A choice by the player takes the record's number, 13. Selecting the stored server again during
  // a load keeps the stored number instead.
  expected.serverParam = 13;
  const logic::SettingsImage image = logic::PackSettings(expected);
  EXPECT_EQ(ReadFile(logic::kSettingsFileName), std::string(image.begin(), image.end()));
  EXPECT_EQ(ReadFile("ip.txt"), "10.0.0.3\r\n13");
}

TEST_F(ServerChoiceTest, HandlerIgnoresSelectionsItShouldNotSee) {
  StoreChoice(0, "10.0.0.1", 11);
  WriteFile(logic::kServerListFileName, kThreeServers);
  TForm2& form = Form();
  form.LoadServerList();
  form.status = logic::STATUS_LAUNCHER_READY;

  // Panel hidden.
  form.ComboBoxServerList.SetItemIndex(1);
  EXPECT_EQ(form.selectedServerIndex, 0);
  // Combo box disabled, as during a load.
  form.ImgBtnOptionClick();
  form.ComboBoxServerList.Enabled = false;
  form.ComboBoxServerList.SetItemIndex(2);
  EXPECT_EQ(form.selectedServerIndex, 0);
  EXPECT_EQ(form.settings.serverId, 0);
  EXPECT_EQ(ReadFile(logic::kSettingsFileName), storedSettings);

  // A position the list no longer has clears the selection.
  form.ComboBoxServerList.Enabled = true;
  // The combo box still shows three names while the list behind it has one, so position 1 is valid
  // for the box but not for the list.
  form.serverList.resize(1);
  form.ComboBoxServerList.SetItemIndex(1);
  EXPECT_EQ(form.ComboBoxServerList.ItemIndex(), -1);
  EXPECT_EQ(form.selectedServerIndex, -1);
  // Clearing the selection does not reach the settings, so the stored server can still be found by
  // the next load.
  EXPECT_EQ(form.settings.serverId, 0);
}

}  // namespace
