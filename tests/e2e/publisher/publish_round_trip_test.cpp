// Game folders published as a full package and a chain of updates, applied
// as the launcher applies them, give the newest folder back byte for byte;
// verify accepts every site published here and names the entry at fault on
// every site damaged on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/code_page_scope.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::Bytes;
using publisher_test::InstallFromSite;
using publisher_test::Publish;
using publisher_test::ReadTree;
using publisher_test::RunResult;
using publisher_test::WriteTree;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// InstallFromSite sends no request here: it strips this prefix from each URL and copies the rest
// of the path from the site folder, so the same value has to go to init and to InstallFromSite.
const std::string kBase = "https://127.0.0.1:8443";

using Tree = std::map<std::string, std::string>;

// Four releases of a small game: changed, grown, removed and new files,
// names in Chinese, an empty file, a file larger than a small part.
std::vector<Tree> Releases() {
  Tree v1 = {{"VEQ_English.exe", Bytes(5000, 1)},
             {"bin/start.sh", "#!/bin/sh\necho started\n"},
             {"data/maps/town.map", Bytes(200000, 2)},
             {"data/maps/empty.map", ""},
             {"data/text/中文.txt", "你好"},
             {"readme.txt", "version 1\n"},
             {"old/obsolete.bin", Bytes(300, 3)}};
  // Each release starts as a copy of the one before, so edits accumulate: readme.txt still says
  // "version 2" in the third and fourth.
  Tree v2 = v1;
  v2["readme.txt"] = "version 2\n";                   // same size, other bytes
  // Index 199999 is the last of the 200000 bytes. XOR with a nonzero value always changes the
  // byte, so the size stays the same and only a comparison of contents can find the change.
  v2["data/maps/town.map"][199999] ^= 0x5a;           // one byte near the end
  v2.erase("old/obsolete.bin");
  v2["data/sound/new.ogg"] = Bytes(70000, 4);
  Tree v3 = v2;
  v3["data/text/中文.txt"] = "你好, 世界";
  v3["data/big.pak"] = Bytes(30000, 5);
  // The empty file is delivered by the full package and later deleted by an update, so a
  // zero-length file goes through both paths.
  v3.erase("data/maps/empty.map");
  Tree v4 = v3;
  // The program is the sole difference between the third and fourth releases. Updates 1.0.1 and
  // 1.1.0 therefore do not carry it and 1.1.1 does, which the run-bit check in the chain test
  // counts on.
  v4["VEQ_English.exe"] = Bytes(6000, 6);
  return {v1, v2, v3, v4};
}

// Gives each test a fresh temporary folder with an initialized, still empty site in it. The site
// path ends in a slash, so tests append relative paths to it directly, and InstallFromSite needs
// it that way too.
class PublishedSite : public ::testing::Test {
 protected:
  void SetUp() override {
    site = work.path() + "site/";
    const RunResult init = Publish({"init", site, "--base-url", kBase});
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with a
    // site that init did not make.
    ASSERT_EQ(init.status, 0) << init.output;
  }
  // Index 0 gives the folder "v1/". The folder is not cleared first, so an index used twice in one
  // test would mix the files of both trees.
  std::string Release(size_t i, const Tree& tree) {
    const std::string dir = work.path() + "v" + std::to_string(i + 1) + "/";
    WriteTree(dir, tree);
    return dir;
  }
  // Takes both the exit status and the printed verdict, without stopping the test on failure.
  void ExpectVerifies(const std::string& where) {
    const RunResult verify = Publish({"verify", where});
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_NE(verify.output.find("verify: ok"), std::string::npos) << verify.output;
  }
  TempFolder work;
  std::string site;
};

// The parameter is the value given to --as, so the whole chain runs once for "restore" and once
// for "exec".
class PublishedChain : public PublishedSite, public ::testing::WithParamInterface<std::string> {};

TEST_P(PublishedChain, InstallsToTheNewestFolderByteForByte) {
  const std::string form = GetParam();
  const std::vector<Tree> releases = Releases();
  std::vector<std::string> dirs;
  for (size_t i = 0; i < releases.size(); ++i) {
    dirs.push_back(Release(i, releases[i]));
    // Adds the owner's run bit and keeps the other permission bits. It must be set before
    // publishing, because the publisher's note about the program and the run-bit checks after
    // installation depend on it.
    fs::permissions(dirs.back() + "VEQ_English.exe", fs::perms::owner_exec, fs::perm_options::add);
    fs::permissions(dirs.back() + "bin/start.sh", fs::perms::owner_exec, fs::perm_options::add);
  }
  const std::string launcher = work.path() + "new-launcher.exe";
  WriteBytes(launcher, Bytes(9000, 7));

  // The order matters: each update names the folder published by the step before as its old one.
  // In the update steps index 4 is the version, while in the full step it is "--site"; the run-bit
  // check below therefore tests step[0] for "full" first.
  const std::vector<std::vector<std::string>> steps = {
      {"full", dirs[0], "--version", "1.0.0", "--site", site, "--as", form},
      {"update", dirs[0], dirs[1], "--version", "1.0.1", "--site", site, "--as", form},
      {"update", dirs[1], dirs[2], "--version", "1.1.0", "--site", site, "--as", form, "--part-size", "40000"},
      {"update", dirs[2], dirs[3], "--version", "1.1.1", "--site", site, "--as", form, "--launcher", launcher},
  };
  for (const std::vector<std::string>& step : steps) {
    const RunResult run = Publish(step);
    ASSERT_EQ(run.status, 0) << step[0] << " " << run.output;
    const bool notesRunBit = run.output.find("note: VEQ_English.exe has its run bit") != std::string::npos;
    // The full package and 1.1.1 carry the program.
    EXPECT_EQ(notesRunBit, form == "restore" && (step[0] == "full" || step[4] == "1.1.1")) << run.output;
    // A script gets its run bit back from the restore.
    EXPECT_EQ(run.output.find("start.sh has its run bit"), std::string::npos) << run.output;
  }
  ExpectVerifies(site);
  const std::string versionInfo = ReadBytes(site + "api/get-version-info-prod");
  // A version X.Y.Z appears as the number X*10000 + Y*100 + Z: 1.1.1 is 10101 and 1.1.0 is 10100.
  EXPECT_NE(versionInfo.find("update,10101," + kBase + "/updates/10101/fileList.txt,1,"), std::string::npos)
      << versionInfo;

  TempFolder player;
  // The folder starts empty, so the installation takes the full package and then the three
  // updates.
  const std::vector<int32_t> installed = InstallFromSite(site, kBase, player.path());
  // An ASSERT inside the helpers returns from that helper alone. This check ends the test here
  // instead of comparing a half-installed folder.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(installed, (std::vector<int32_t>{10000, 10001, 10100, 10101}));
  Tree expected = releases[3];
  expected["Version.txt"] = "10101";
  // The file was passed as new-launcher.exe and arrives under this fixed name. It waits in
  // LoadUpdate/, because InstallFromSite does not swap launchers.
  expected["LoadUpdate/VEQ_KAJ_Launcher.exe"] = ReadBytes(launcher);
  // The comparison covers the whole folder, so a leftover package part, list, command file or
  // start marker would fail it just as a wrong byte would.
  EXPECT_EQ(ReadTree(player.path()), expected);
  if (form == "exec") {  // the archive keeps the run bit of the programs
    EXPECT_NE(fs::status(player.path() + "VEQ_English.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  }
  // Either form leaves a script runnable: the restore tells it by its "#!".
  EXPECT_NE(fs::status(player.path() + "bin/start.sh").permissions() & fs::perms::owner_exec, fs::perms::none);

  // A player who had 1.0.1 gets the last two updates only.
  TempFolder midway;
  WriteTree(midway.path(), releases[1]);
  // With 10001 on record, InstallFromSite skips the full package and the 10001 update and begins
  // at 10100. The game files must already be those of the second release, since the later updates
  // build on them.
  WriteBytes(midway.path() + "Version.txt", "10001");
  EXPECT_EQ(InstallFromSite(site, kBase, midway.path()), (std::vector<int32_t>{10100, 10101}));
  EXPECT_EQ(ReadTree(midway.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, PublishedChain, ::testing::Values("restore", "exec"));

TEST_F(PublishedSite, ManyRemovedFilesBecomeSeveralListsWhenTheVersionsLeaveRoom) {
  // Only `after` gets an initial value; `before` starts empty and is filled by the loop.
  Tree before, after = {{"kept.txt", "kept"}};
  for (int i = 0; i < 1500; ++i) before["many/f" + std::to_string(i) + ".txt"] = std::to_string(i);
  // The same bytes in both releases: this file must survive an update that deletes 1500 others.
  before["kept.txt"] = "kept";
  after["new.txt"] = "new";
  const std::string oldDir = Release(0, before), newDir = Release(1, after);
  ASSERT_EQ(Publish({"full", oldDir, "--version", "1.0.0", "--site", site}).status, 0);

  // The deletions need two lists, and each list takes a version number of its own. Between 10000
  // and 10001 there is no number free for the first list, so the publisher must refuse.
  const RunResult tight = Publish({"update", oldDir, newDir, "--version", "1.0.1", "--site", site});
  EXPECT_EQ(tight.status, 1);
  EXPECT_NE(tight.output.find("needs 2 file lists"), std::string::npos) << tight.output;
  ExpectVerifies(site);  // the refusal left the site as it was
  EXPECT_FALSE(fs::exists(site + "updates/10001"));

  // Going to 1.1.0 leaves numbers free between 10000 and 10100. The first list is published as
  // 10001 and the last as 10100, as the installed versions below show.
  const RunResult roomy = Publish({"update", oldDir, newDir, "--version", "1.1.0", "--site", site});
  ASSERT_EQ(roomy.status, 0) << roomy.output;
  ExpectVerifies(site);
  TempFolder player;
  EXPECT_EQ(InstallFromSite(site, kBase, player.path()), (std::vector<int32_t>{10000, 10001, 10100}));
  Tree expected = after;
  expected["Version.txt"] = "10100";
  // ReadTree sees regular files only, so an emptied many/ folder left behind would not fail this
  // comparison.
  EXPECT_EQ(ReadTree(player.path()), expected);
}

TEST_F(PublishedSite, RefusesWhatTheLauncherCannotTakeAndLeavesTheSiteAsItWas) {
  const std::string v1 = Release(0, {{"a.txt", "a"}});
  ASSERT_EQ(Publish({"full", v1, "--version", "1.0.0", "--site", site}).status, 0);
  const std::string comma = Release(1, {{"a.txt", "a"}, {"b,c.txt", "x"}});
  // The four bytes are the UTF-8 form of an emoji, which GBK has no code for. It is a valid file
  // name on disk, so the refusal has to come from the code page conversion.
  const std::string emoji = Release(2, {{"a.txt", "a"}, {"smile\xf0\x9f\x98\x80.txt", "x"}});
  TempFolder huge;
  WriteBytes(huge.path() + "a.txt", "a");
  // The comma expression creates the empty file before its path is passed on to be resized. The
  // size is 2147483648, one more than the largest int32_t; the shift is done in 64 bits because
  // the result would not fit in 32 signed ones.
  fs::resize_file((WriteBytes(huge.path() + "huge.pak", ""), huge.path() + "huge.pak"), int64_t{1} << 31);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases share one site and run in order, so a refusal that changed something would disturb
  // the ones after it. Each case expects a piece of the message that names its cause, since a bare
  // nonzero status could come from a different mistake.
  const std::vector<Case> cases = {
      {{"update", v1, comma, "--version", "1.0.1", "--site", site}, "b,c.txt: a ','"},
      {{"update", v1, huge.path(), "--version", "1.0.1", "--site", site}, "huge.pak: 2 GiB or more"},
      {{"update", v1, v1, "--version", "1.0.1", "--site", site}, "nothing to publish"},
      {{"update", v1, comma, "--version", "1.0.0", "--site", site}, "not newer than 1.0.0"},
      {{"full", v1, "--version", "1.0.0", "--site", site}, "already published"},
      {{"full", v1, "--version", "1.2", "--site", site}, "a version is X.Y.Z"},
      {{"full", v1, "--version", "2.0.0", "--site", work.path() + "nowhere"}, "not a site made by"},
      {{"full", v1, "--version", "2.0.0", "--site", site, "--as", "zip"}, "--as takes restore or exec"},
      {{"full", v1, "--version", "2.0.0", "--site", site, "--part-size", "2147483648"}, "below 2 GiB"},
      {{"--codepage", "GBK", "update", v1, emoji, "--version", "1.0.1", "--site", site}, "code page GBK cannot carry"},
      {{"init", site, "--base-url", kBase}, "not an empty folder"},
      {{"init", work.path() + "plain", "--base-url", "http://h.example"}, "https://"},
  };
  // Taken after the one good publication and before the refusals, as the state to compare with
  // afterwards.
  const std::string versionInfo = ReadBytes(site + "api/get-version-info-prod");
  for (const Case& c : cases) {
    const RunResult run = Publish(c.args);
    EXPECT_NE(run.status, 0) << c.message;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.message << " / " << run.output;
  }
  EXPECT_EQ(ReadBytes(site + "api/get-version-info-prod"), versionInfo);
  // rfind with position 0 is a prefix test: it returns 0 exactly when the name starts with
  // ".staging". A refused publication must leave no such entry in the site.
  for (const auto& entry : fs::directory_iterator(site))
    EXPECT_NE(entry.path().filename().string().rfind(".staging", 0), 0u) << entry.path();
  ExpectVerifies(site);
}

TEST_F(PublishedSite, SwitchesServersAndPictureAreWhatTheLauncherReads) {
  const std::string servers = work.path() + "servers.txt";
  // The line starting with ';' is not a server, which is why verify is expected to count two. The
  // lines end in CRLF.
  WriteBytes(servers, "; our servers\r\n0,Dawn,10.0.0.1:6000,1\r\n1,Dusk,10.0.0.2:6000,2\r\n");
  const std::string picture = work.path() + "banner.png";
  WriteBytes(picture, "\x89PNG picture bytes");
  ASSERT_EQ(Publish({"full", Release(0, {{"a.txt", "a"}}), "--version", "1.0.0", "--site", site}).status, 0);
  ASSERT_EQ(Publish({"maintenance", site, "on"}).status, 0);
  ASSERT_EQ(Publish({"servers", site, servers}).status, 0);
  ASSERT_EQ(Publish({"promo", site, picture, "--page", "https://news.example/today"}).status, 0);
  const RunResult verify = Publish({"verify", site});
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_NE(verify.output.find("switches: maintenance on, page https://news.example/today"), std::string::npos)
      << verify.output;
  EXPECT_NE(verify.output.find("server list: 2 server(s)"), std::string::npos) << verify.output;
  EXPECT_EQ(ReadBytes(site + "promo/banner.png"), "\x89PNG picture bytes");
  // The picture must be named by its full URL in the version info, besides being copied into
  // promo/.
  EXPECT_NE(ReadBytes(site + "api/get-version-info-prod").find(kBase + "/promo/banner.png"), std::string::npos);

  ASSERT_EQ(Publish({"maintenance", site, "off"}).status, 0);
  // Switching maintenance off rewrites the file with both switches, so the page set earlier by
  // promo has to survive. The last line has no line end.
  EXPECT_EQ(ReadBytes(site + "api/kv/dire_command"),
            "; switches written by veq-publish\r\nmaintain=0\r\nluancher_web=https://news.example/today");
  WriteBytes(servers, "0,a\r\n");
  // The two failures have different statuses: 1 for a list whose line has two fields where the
  // good one had four, 2 for a command line word that is neither on nor off.
  EXPECT_EQ(Publish({"servers", site, servers}).status, 1);
  EXPECT_EQ(Publish({"maintenance", site, "maybe"}).status, 2);
}

// Under GBK the lists carry GBK bytes while the site, the releases and the
// player's folder keep the file system's names. A site in a folder with a
// Chinese name is read and written where it is (each publication reads the
// version info the one before wrote), verifies, and installs a release with
// Chinese names byte for byte into a Chinese launcher folder.
TEST(PublishedSiteUnderGbk, AChineseSiteFolderPublishesVerifiesAndInstallsByteForByte) {
  TempFolder work;
  const std::string site = work.path() + "发布站点/";
  const Tree v1 = {{"游戏.bin", Bytes(5000, 1)}, {"数据/文本/中文.txt", "你好"}, {"旧的/过时.bin", Bytes(300, 3)}};
  Tree v2 = v1;
  v2.erase("旧的/过时.bin");
  v2["数据/文本/中文.txt"] = "你好, 世界";
  v2["数据/声音/新的.ogg"] = Bytes(20000, 5);
  const std::string r1 = work.path() + "版本一/";
  const std::string r2 = work.path() + "版本二/";
  WriteTree(r1, v1);
  WriteTree(r2, v2);

  // The option stands before the command here, so step[2] is the command's name in the failure
  // message.
  const std::vector<std::vector<std::string>> steps = {
      {"--codepage", "GBK", "init", site, "--base-url", kBase},
      {"--codepage", "GBK", "full", r1, "--version", "1.0.0", "--site", site, "--as", "restore"},
      {"--codepage", "GBK", "update", r1, r2, "--version", "1.0.1", "--site", site, "--as", "restore"},
      {"--codepage", "GBK", "verify", site},
  };
  for (const std::vector<std::string>& step : steps) {
    const RunResult run = Publish(step);
    ASSERT_EQ(run.status, 0) << step[2] << " " << run.output;
  }
  EXPECT_NE(ReadBytes(site + "api/get-version-info-prod").find("update,10001,"), std::string::npos);

  // The publisher runs above were separate processes that got the code page as an option.
  // InstallFromSite converts names inside this process, so the code page has to be set here before
  // it is called.
  testing_support::CodePageScope gbk("GBK");
  const std::string player = work.path() + "游戏启动器/";
  // InstallList copies its list straight into the launcher folder and does not create it.
  fs::create_directories(player);
  EXPECT_EQ(InstallFromSite(site, kBase, player), (std::vector<int32_t>{10000, 10001}));
  ASSERT_FALSE(HasFatalFailure());
  Tree expected = v2;
  expected["Version.txt"] = "10001";
  EXPECT_EQ(ReadTree(player), expected);
}

TEST(PublisherHelp, EveryCommandExplainsItself) {
  for (const char* command : {"init", "full", "update", "maintenance", "servers", "promo", "verify"}) {
    const RunResult help = Publish({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.output.find(std::string("usage: veq-publish ") + command), std::string::npos) << help.output;
  }
  // Status 2 marks a command line that cannot be understood: no command, an unknown one, or a
  // command without its required argument.
  EXPECT_EQ(Publish({}).status, 2);
  EXPECT_EQ(Publish({"publish-everything"}).status, 2);
  EXPECT_EQ(Publish({"verify"}).status, 2);
}

}  // namespace
