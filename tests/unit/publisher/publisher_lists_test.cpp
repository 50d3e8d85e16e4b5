// The texts the publisher writes, read back with the launcher's own readers,
// and the refusals of what those readers would take wrongly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/server_list.h"
#include "launcher/logic/manifests/version_info.h"
#include "launcher/logic/remote/remote_switches.h"
#include "platform/os/codepage.h"
#include "platform/os/temp_folder.h"
#include "platform/os/text_file.h"
#include "tests/support/file_helpers.h"
#include "tools/publisher/game_tree.h"
#include "tools/publisher/lists.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/site.h"

namespace {

using namespace publisher;
using os::TempFolder;
using testing_support::WriteBytes;

TEST(PublisherNames, RefusesWhatTheLauncherCannotCarry) {
  struct Case {
    std::string path;
    std::string problem;  // a piece of the reason; empty when accepted
  };
  // The lengths sit on both sides of their limits. A name of 255 bytes passes and one of 256 does
  // not. A folder path counts with its separator: 254 + 1 = 255 passes, 255 + 1 = 256 does not,
  // although its single folder name would be short enough. A drive is one letter and a colon at
  // the start, so "ab:c.txt" passes. The byte 0xff occurs nowhere in UTF-8, so that name cannot be
  // converted.
  const std::vector<Case> cases = {
      {"data/maps/town 1.bin", ""},
      {"中文/名字.txt", ""},
      {std::string(255, 'n'), ""},
      {std::string(254, 'f') + "/x", ""},
      {"a\\b", "'\\'"},
      {"a,b", "','"},
      {"line\nend", "control"},
      {std::string(256, 'n'), "name longer"},
      {std::string(255, 'f') + "/x", "folder path longer"},
      {"bad\xff utf8", "code page"},
      {"c:x.txt", "drive"},
      {"Z:", "drive"},
      {"a:/b.txt", "drive"},
      {"ab:c.txt", ""},
      {"data/c:x", ""},  // only the start reads as a drive
  };
  for (const Case& c : cases) {
    // An empty text means the name is accepted; otherwise the text is the reason, of which only a
    // piece is compared.
    const std::string problem = NameProblem(c.path);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.path;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << " gave: " << problem;
    }
  }
  EXPECT_EQ(LauncherPath("data/maps/m.bin"), "data\\maps\\m.bin");
}

TEST(PublisherNames, FollowsTheLaunchersCodePage) {
  // The code page is a setting of the whole process. The last line of the test puts UTF-8 back,
  // since the other name checks here count on it.
  ASSERT_TRUE(os::SetAnsiCodePage("GBK"));
  EXPECT_EQ(NameProblem("中文.txt"), "");
  // In GBK each of the two characters takes two bytes: d6 d0 and ce c4.
  EXPECT_EQ(LauncherPath("中文.txt"), "\xd6\xd0\xce\xc4.txt");
  // The emoji has no GBK code, so the name is refused, and the reason names the code page in
  // force.
  EXPECT_NE(NameProblem("caf\xc3\xa9\xf0\x9f\x98\x80.txt").find("GBK"), std::string::npos);
  ASSERT_TRUE(os::SetAnsiCodePage("UTF-8"));
}

TEST(PublisherVersions, ReadsXYZAsTheLaunchersCode) {
  // The code is x * 10000 + y * 100 + z, so 1.2.3 gives 10000 + 200 + 3 = 10203.
  EXPECT_EQ(ParseVersionText("1.2.3"), 10203);
  EXPECT_EQ(ParseVersionText("0.0.1"), 1);
  // 214748 * 10000 + 3647 is the largest 32-bit signed value; 214748.36.48 in the list below is
  // one more and is refused.
  EXPECT_EQ(ParseVersionText("214748.36.47"), 2147483647);
  EXPECT_EQ(VersionCodeText(10203), "1.2.3");
  // The second and third numbers stay below 100, or two versions would share a code: 1.100.0 would
  // give 20000, the same as 2.0.0. The code 0 is no version either.
  for (const char* bad : {"0.0.0", "1.2", "1.2.3.4", "1.100.0", "1.2.100", "a.b.c", "1..2", "", "214748.36.48", "-1.0.0"})
    EXPECT_THROW(ParseVersionText(bad), PublishError) << bad;
}

TEST(PublisherFileList, IsReadBackByTheLauncherEntryForEntry) {
  // The first size is the largest a list may hold, 2^31 - 1. Commands travel as ordinary entries,
  // so they have to survive the same round trip as files.
  const std::vector<ListEntry> entries = {
      {"VEQ_Update_10204.000", "https://h.example/updates/10204/VEQ_Update_10204.000", 2147483647, "a7"},
      CommandEntry(":Delete", "data\\old file.bin"),
      CommandEntry(":Restore", "VEQ_Update_10204.rcf"),
  };
  TempFolder dir;
  WriteBytes(dir.path() + "fileList.txt", FileListText(entries));
  std::vector<logic::FileListFields> read;
  int32_t count = 0;
  ASSERT_EQ(logic::ReadFileListFile(os::NativePath(dir.path() + "fileList.txt"), read, count), logic::FileListResult::Ok);
  // The loop below indexes both lists by the same number, so a difference in length has to end the
  // test here.
  ASSERT_EQ(read.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read[i].fileName, entries[i].fileName);
    EXPECT_EQ(read[i].url, entries[i].url);
    // The reader keeps the size as text, so the number is turned into text for the comparison.
    EXPECT_EQ(read[i].size, std::to_string(entries[i].size));
    EXPECT_EQ(read[i].checksum, entries[i].checksum);
  }
}

TEST(PublisherFileList, RefusesWhatTheLauncherWouldMisread) {
  const ListEntry file{"a.bin", "https://h.example/a.bin", 1, "01"};
  std::vector<ListEntry> longest = {file};
  // With its line feed a line of 1022 characters fills the launcher's buffer.
  longest[0].url = "https://h.example/" + std::string(1022 - 18 - std::string("a.bin,,1,01").size(), 'u');
  // The address is 18 characters plus 1022 - 18 - 11 = 993 times 'u'; with the 11 characters of
  // "a.bin,,1,01" the line is exactly 1022 long. One more 'u' makes 1023, and 1024 with the line
  // feed, which is refused.
  EXPECT_NO_THROW(FileListText(longest));
  std::vector<ListEntry> tooLong = longest;
  tooLong[0].url += "u";
  // A comma would add a field and a line feed would start a new entry. 2^31 is one byte more than
  // a signed 32-bit size can express.
  const std::vector<std::pair<const char*, std::vector<ListEntry>>> bad = {
      {"no entries", {}},
      {"1000 entries", std::vector<ListEntry>(1000, file)},
      {"comma", {{"a,b", "u", 1, "01"}}},
      {"line end", {{"a", "u\n", 1, "01"}}},
      {"2 GiB", {{"a", "u", int64_t{1} << 31, "01"}}},
      {"line over 1023", tooLong},
  };
  for (const auto& [name, entries] : bad) EXPECT_THROW(FileListText(entries), PublishError) << name;
  // 999 entries are the most a list may have; the table above holds the case of 1000.
  EXPECT_NO_THROW(FileListText(std::vector<ListEntry>(999, file)));
}

TEST(PublisherVersionInfo, IsReadBackByTheLauncher) {
  logic::VersionInfo info;
  info.updateCount = 2;
  info.fullVersion = 10203;
  // Larger than 32 bits can hold, so a narrower type anywhere on the way would change the value.
  // The 3'000'000'000 below does the same for signed 32-bit types.
  info.fullInstallBytes = 5'000'000'000;
  info.fullFileListUrl = "https://h.example/full/10203/fileList_full.txt";
  info.promoImageUrl = "https://h.example/promo/promo.png";
  // Given with the newest version first. After the round trip the oldest comes first, so entry 0
  // read back is the second one written here.
  info.versionList = {{0, 10205, "https://h.example/updates/10205/fileList.txt", 3'000'000'000, 1},
                      {1, 10204, "https://h.example/updates/10204/fileList.txt", 10, 0}};
  TempFolder dir;
  WriteBytes(dir.path() + "VEQ_VersionInfo.txt", VersionInfoText(info));
  const std::optional<logic::VersionInfo> read = logic::ReadVersionInfoFile(os::NativePath(dir.path() + "VEQ_VersionInfo.txt"));
  // Ends the test when the launcher's reader refuses the text, since the checks below dereference
  // the result.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->updateCount, 2);
  EXPECT_EQ(read->fullVersion, 10203);
  EXPECT_EQ(read->fullInstallBytes, 5'000'000'000);
  EXPECT_EQ(read->fullFileListUrl, info.fullFileListUrl);
  EXPECT_EQ(read->promoImageUrl, info.promoImageUrl);
  ASSERT_EQ(read->versionList.size(), 2u);
  EXPECT_EQ(read->versionList[0].version, 10204);
  EXPECT_EQ(read->versionList[0].launcherFlag, 0);
  EXPECT_EQ(read->versionList[1].version, 10205);
  EXPECT_EQ(read->versionList[1].fileListUrl, info.versionList[0].fileListUrl);
  EXPECT_EQ(read->versionList[1].requiredBytes, 3'000'000'000);
  EXPECT_EQ(read->versionList[1].launcherFlag, 1);

  info.promoImageUrl.clear();  // an empty line would shift the header
  EXPECT_THROW(VersionInfoText(info), PublishError);
}

TEST(PublisherSwitches, AreReadBackByTheLauncher) {
  for (const bool maintenance : {false, true}) {
    const std::string text = SwitchListText({maintenance, "https://news.example/page?id"});
    const logic::RemoteSwitches read = logic::ParseSwitchList(text);
    EXPECT_EQ(read.maintenance, maintenance);
    ASSERT_TRUE(read.launcherWebUrl);
    EXPECT_EQ(rtl::Utf16ToUtf8(*read.launcherWebUrl), "https://news.example/page?id");
  }
  // Without an address the reader reports none, rather than an empty one.
  EXPECT_FALSE(logic::ParseSwitchList(SwitchListText({})).launcherWebUrl);
  // The '?' of the address above passes; an '=' in the address is refused.
  EXPECT_THROW(SwitchListText({false, "https://a.example/?x=1"}), PublishError);
}

TEST(PublisherServerList, KeepsEveryServerTheLauncherReads) {
  // The text has a comment, an empty line, CRLF line ends and a last line without any end. Two
  // servers must come out of it, so the first two are skipped and the unfinished line still
  // counts.
  const std::string text = CheckedServerList("; number,name,address,number\r\n\r\n0,Dawn,10.0.0.1:6000,1\r\n7,黎明,10.0.0.2,2");
  TempFolder dir;
  WriteBytes(dir.path() + "ServerList.txt", text);
  os::File file = os::File::Open(os::NativePath(dir.path() + "ServerList.txt"), "r");
  const std::vector<logic::STRUCT_SERVER_LIST_INFO> servers = logic::ReadServerList(file);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[1].id, 7);
  EXPECT_EQ(servers[1].name, "黎明");
  EXPECT_EQ(servers[1].address, "10.0.0.2");
  EXPECT_EQ(servers[1].param, 2);

  // Refused are texts without a single server, lines with too few or too many fields, a first or
  // last field that is not a number, and a name or address of 256 bytes.
  for (const std::string& bad : std::vector<std::string>{"", "; only a comment\n", "0,a\n", "1,2\n", "x,name,addr,1\n", "0,name,addr,x\n",
                                "0,," + std::string(256, 'a') + ",1\n", "0,name,addr,1,extra\n",
                                "0," + std::string(256, 'n') + ",addr,1\n"})
    EXPECT_THROW(CheckedServerList(bad), PublishError) << bad;
}

TEST(PublisherSite, BaseUrlIsAnHttpsOriginThatLeavesRoomForPaths) {
  // The slash at the end is dropped, so a path can be appended with exactly one slash between. A
  // port may stay, but a path may not.
  EXPECT_EQ(CheckBaseUrl("https://update.example.com/"), "https://update.example.com");
  EXPECT_EQ(CheckBaseUrl("https://127.0.0.1:8443"), "https://127.0.0.1:8443");
  for (const std::string& bad : std::vector<std::string>{"http://update.example.com", "https://", "https://h.example/path", "https://h,x",
                                "https://" + std::string(200, 'h')})
    EXPECT_THROW(CheckBaseUrl(bad), PublishError) << bad;
  // The service folder lies beside the site folder, not inside it: the slash at the end is taken
  // off before the suffix is added.
  EXPECT_EQ(ServiceFolder("/srv/site/"), "/srv/site.service/");
}

}  // namespace
