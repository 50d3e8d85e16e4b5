/*
 * Feeds settings text to the parser and checks two results together: the settings that come out
 * and the list of problems. A line that cannot be used adds a problem with its line number and
 * leaves the earlier value standing, whether that came from a previous line or from the defaults.
 * Most checks work on strings in memory; one goes through a real folder to cover the reader that
 * finds the file.
 */
#include "launcher/logic/core/port_settings.h"

#include <gtest/gtest.h>

#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

TEST(PortSettings, ReadsKeysOverTheDefaultsAndReportsWhatItCannotUse) {
  const logic::PortSettingsReading r = logic::ParsePortSettings(
      "; saved by hand\r\n"
      "# another comment\n"
      "\n"
      "  code_page =  GBK \r\n"
      "test_mode=yes\n"
      "speed = fast\n"
      "test_mode = maybe\n"
      "code_page =\n"
      "just words\n"
      "download_parts = 4\n"
      "download_parts = 5\n"
      "elevation = PKEXEC\n"
      "package_timeout_minutes = 5\n"
      "elevation = sudo\n"
      "package_timeout_minutes = 0\n"
      "package_timeout_minutes = 1441\n"
      "package_timeout_minutes = -3\n"
      "elevation =\n"
      "step_tries = 3\n"
      "step_tries = 101\n");
  EXPECT_EQ(r.settings.codePage, "GBK");
  EXPECT_TRUE(r.settings.testMode);
  EXPECT_EQ(r.settings.downloadParts, 4);
  EXPECT_EQ(r.settings.packageTimeoutMinutes, 5);
  EXPECT_EQ(r.settings.stepTries, 3);
  // The whole list is compared, so adding, moving or rewording a message breaks this check. PKEXEC
  // gets an explanation of its own while sudo gets the general message, and both are quoted in the
  // case they were written in.
  EXPECT_EQ(r.problems, (std::vector<std::string>{
                            "VEQ_Launcher.settings line 6: unknown key speed; ignored",
                            "VEQ_Launcher.settings line 7: test_mode wants 1 or 0, not \"maybe\"; ignored",
                            "VEQ_Launcher.settings line 8: code_page wants a code page name, not \"\"; ignored",
                            "VEQ_Launcher.settings line 9: not key = value; ignored",
                            "VEQ_Launcher.settings line 11: download_parts wants 1 to 4, not \"5\"; ignored",
                            "VEQ_Launcher.settings line 12: elevation is refused: a package run as root would write "
                            "into the launcher folder, which the player owns and can fill with links to the "
                            "system's files; packages run as the player, not \"PKEXEC\"; ignored",
                            "VEQ_Launcher.settings line 14: elevation wants none, not \"sudo\"; ignored",
                            "VEQ_Launcher.settings line 15: package_timeout_minutes wants a number of minutes "
                            "from 1 to 1440, not \"0\"; ignored",
                            "VEQ_Launcher.settings line 16: package_timeout_minutes wants a number of minutes "
                            "from 1 to 1440, not \"1441\"; ignored",
                            "VEQ_Launcher.settings line 17: package_timeout_minutes wants a number of minutes "
                            "from 1 to 1440, not \"-3\"; ignored",
                            "VEQ_Launcher.settings line 18: elevation wants none, not \"\"; ignored",
                            "VEQ_Launcher.settings line 20: step_tries wants a number of tries from 1 to 100, "
                            "not \"101\"; ignored",
                        }));
}

TEST(PortSettings, SwitchWordsAndDefaults) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case& c : {Case{"1", true}, {"on", true}, {"true", true}, {"0", false}, {"off", false}, {"no", false}}) {
    logic::PortSettings defaults;
    // Starting from the opposite value makes a word that the parser ignored fail here, where it
    // could otherwise match the default by chance.
    defaults.testMode = !c.on;
    const logic::PortSettingsReading r = logic::ParsePortSettings(std::string("test_mode = ") + c.value, defaults);
    EXPECT_EQ(r.settings.testMode, c.on) << c.value;
    EXPECT_TRUE(r.problems.empty()) << c.value;
  }
  // Empty text overrides nothing, so the values below are the built-in defaults; changing one of
  // those means changing it here as well.
  const logic::PortSettingsReading empty = logic::ParsePortSettings("");
  EXPECT_EQ(empty.settings.codePage, "UTF-8");
  EXPECT_FALSE(empty.settings.testMode);
  EXPECT_EQ(empty.settings.downloadParts, 1);
  EXPECT_EQ(empty.settings.packageTimeoutMinutes, 30);
  EXPECT_FALSE(empty.settings.quickStart);
  EXPECT_TRUE(logic::ParsePortSettings("quick_start = on").settings.quickStart);
  const logic::PortSettingsReading bad = logic::ParsePortSettings("quick_start = fast");
  EXPECT_FALSE(bad.settings.quickStart);
  EXPECT_EQ(bad.problems, std::vector<std::string>{
                              "VEQ_Launcher.settings line 1: quick_start wants 1 or 0, not \"fast\"; ignored"});
}

TEST(PortSettings, AMissingFileGivesTheDefaultsWithoutAProblem) {
  os::TempFolder dir;
  // The folder is still empty at this point, so a player without a settings file sees no
  // complaint.
  EXPECT_TRUE(logic::ReadPortSettings(os::NativePath(dir.path())).problems.empty());
  // Path and name are joined without a separator, so the folder's path must already end in one for
  // the reader to find this file.
  testing_support::WriteBytes(dir.path() + "VEQ_Launcher.settings", "code_page = BIG5\r\n");
  EXPECT_EQ(logic::ReadPortSettings(os::NativePath(dir.path())).settings.codePage, "BIG5");
}

}  // namespace

namespace {

TEST(PortSettings, TransferControls) {
  struct Case {
    const char* line;
    bool taken;
  };
  // The rows sit on the edges of each rule. The limit runs from 0 to 10000000 inclusive and takes
  // no inner space. A proxy may end in a slash but may not carry a path, a user name or a port
  // above 65535, and the word none is matched in lower case only. A mirror needs a scheme and may
  // have a path but no query.
  for (const Case& c : {Case{"download_limit_kbps = 0", true}, {"download_limit_kbps = 10000000", true},
                        {"download_limit_kbps = 10000001", false}, {"download_limit_kbps = -1", false},
                        {"download_limit_kbps = 8 000", false}, {"download_limit_kbps =", false},
                        {"proxy = none", true}, {"proxy = http://127.0.0.1:3128", true},
                        {"proxy = https://proxy.example:443/", true}, {"proxy = socks5h://[::1]:1080", true},
                        {"proxy = socks4://h:1080", false}, {"proxy = ftp://h", false}, {"proxy = h:3128", false},
                        {"proxy = http://", false}, {"proxy = http://h:3128/path", false},
                        {"proxy = http://user:pw@h:3128", false}, {"proxy = http://h:99999", false},
                        {"proxy = NONE", false},
                        {"mirrors = https://a.example/ https://b.example/game", true},
                        {"mirrors = https://a.example/?x=1", false}, {"mirrors = a.example", false}}) {
    // This looks only at whether a problem was reported; the stored values are checked further
    // down.
    const logic::PortSettingsReading r = logic::ParsePortSettings(c.line);
    EXPECT_EQ(r.problems.empty(), c.taken) << c.line << ": " << ::testing::PrintToString(r.problems);
  }
  // Mirrors may be separated by a comma or by spaces, and the two spaces before the last one must
  // not produce an empty entry between them.
  const logic::PortSettingsReading r = logic::ParsePortSettings(
      "download_limit_kbps = 8000\n"
      "proxy = socks5h://127.0.0.1:1080\n"
      "mirrors = https://a.example/,https://b.example/game  https://c.example\n");
  EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
  EXPECT_EQ(r.settings.downloadLimitKbps, 8000);
  EXPECT_EQ(r.settings.proxy, "socks5h://127.0.0.1:1080");
  EXPECT_EQ(r.settings.mirrors,
            (std::vector<std::string>{"https://a.example/", "https://b.example/game", "https://c.example"}));
  const logic::PortSettingsReading refused = logic::ParsePortSettings("proxy = socks4://h:1080\n");
  EXPECT_EQ(refused.problems, std::vector<std::string>{
                                  "VEQ_Launcher.settings line 1: proxy wants none or an address http://HOST:PORT, "
                                  "https://HOST:PORT or socks5h://HOST:PORT, not \"socks4://h:1080\"; ignored"});
  // The refused address is not kept in any form, so the setting still has its empty starting
  // value.
  EXPECT_TRUE(refused.settings.proxy.empty());
}

}  // namespace
