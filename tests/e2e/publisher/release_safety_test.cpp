// Publishing as an operator does it, with the mistakes operators make: an
// update made from a folder that is not what players have, a bad release to
// take back, a picture replaced under its name; the api_url.txt that init
// hands out; and a push to a host that never shows half a release.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/logic/remote/service_urls.h"
#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::Bytes;
using publisher_test::Publish;
using publisher_test::ReadTree;
using publisher_test::RunResult;
using publisher_test::RunShell;
using publisher_test::WriteTree;
using testing_support::ReadBytes;
using testing_support::ShellQuote;
using testing_support::WriteBytes;
using Tree = std::map<std::string, std::string>;

const std::string kBase = "https://127.0.0.1:8443";
// Relative to the root of a site. The push test uses it below the host's folder as well, since
// both have the same layout.
const std::string kInfo = "api/get-version-info-prod";

// Starts each test with an empty initialized site. Its path has no trailing slash, so files inside
// need a leading "/", while site + ".service" names the folder beside it that is not served.
class ReleaseSafety : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Publish({"init", site, "--base-url", kBase}).status, 0); }

  std::string Release(const std::string& name, const Tree& files) {
    const std::string dir = work.path() + "releases/" + name + "/";
    // Tests reuse names such as "old" and "v1". Without clearing the folder, files from the
    // previous tree would remain and the publisher would report a difference the case did not
    // intend.
    fs::remove_all(dir);
    WriteTree(dir, files);
    return dir;
  }
  // For steps that must succeed as preparation. A failure is fatal to the test's result but
  // returns from this helper only, so the following lines of the test still run.
  void Ok(const std::vector<std::string>& args) {
    const RunResult r = Publish(args);
    ASSERT_EQ(r.status, 0) << r.output;
  }

  TempFolder work;
  // Members are initialized in the order they are declared, so `work` has to stay above this line.
  const std::string site = work.path() + "site";
  // Expected messages quote these sizes: game.bin has 4000 bytes and "alpha" has 5. Changing the
  // contents here means changing those texts too.
  const Tree v1 = {{"game.bin", Bytes(4000, 1)}, {"data/a.txt", "alpha"}, {"data/b.txt", "beta"}};
};

TEST_F(ReleaseSafety, UpdateRefusesAnOldFolderThatIsNotTheNewestReleaseNamingTheFirstDifference) {
  Ok({"full", Release("v1", v1), "--version", "1.0.0", "--site", site});
  Tree v2 = v1;
  v2["game.bin"] = Bytes(4100, 2);
  const std::string newDir = Release("v2", v2);
  struct Case {
    const char* what;
    Tree old;
    std::string named;
  };
  // Four copies of the published release, each given exactly one difference, so the message can
  // name one file and one cause.
  Tree sameSize = v1, longer = v1, missing = v1, extra = v1;
  // The same length as "beta", so a comparison of sizes would miss it; the publisher must compare
  // contents.
  sameSize["data/b.txt"] = "bEta";
  longer["data/a.txt"] = "alphas";
  missing.erase("data/b.txt");
  extra["data/c.txt"] = "gamma";
  for (const Case& c : std::vector<Case>{
           {"other bytes", sameSize, "data/b.txt has other bytes here than in release 1.0.0"},
           {"other size", longer, "data/a.txt has 6 bytes here and 5 in release 1.0.0"},
           {"a file missing", missing, "data/b.txt is in release 1.0.0 and not here"},
           {"a file too many", extra, "data/c.txt is here and not in release 1.0.0"}}) {
    // The new folder and the version are good in each case, so the old folder is the sole reason
    // for a refusal. The version also stays free, because no refused attempt may use it up.
    const RunResult r = Publish({"update", Release("old", c.old), newDir, "--version", "1.0.1", "--site", site});
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find("is not the newest published release, 1.0.0: " + c.named), std::string::npos)
        << c.what << "\n" << r.output;
  }
  EXPECT_FALSE(fs::exists(site + "/updates/10001"));
  // The same command with the right old folder succeeds, which shows that the refusals came from
  // the folder and left 1.0.1 unused.
  Ok({"update", Release("v1", v1), newDir, "--version", "1.0.1", "--site", site});
  // The record follows the newest release: 1.0.0's folder is old now.
  const RunResult stale = Publish({"update", Release("v1", v1), newDir, "--version", "1.0.2", "--site", site});
  // The first release's folder was accepted a moment ago and is refused now: its game.bin has 4000
  // bytes, and release 1.0.1 has 4100.
  EXPECT_EQ(stale.status, 1) << stale.output;
  EXPECT_NE(stale.output.find("game.bin has 4000 bytes here and 4100 in release 1.0.1"), std::string::npos)
      << stale.output;
  // Kept beside the site, out of what is served and pushed.
  EXPECT_TRUE(fs::exists(site + ".service/releases/10001.txt"));
  // No path among the served files may contain "releases", so the record of what was published
  // stays out of players' reach and out of a push.
  for (const auto& [name, bytes] : ReadTree(site)) EXPECT_EQ(name.find("releases"), std::string::npos) << name;
}

TEST_F(ReleaseSafety, WithdrawTakesBackTheNewestReleaseAndItsVersionIsNeverPublishedAgain) {
  // The version info is saved before and after the publications, and each withdrawal is later
  // compared with the matching copy byte for byte.
  const std::string initial = ReadBytes(site + "/" + kInfo);
  Ok({"full", Release("v1", v1), "--version", "1.0.0", "--site", site});
  const std::string afterFull = ReadBytes(site + "/" + kInfo);
  const Tree siteAfterFull = ReadTree(site);
  Tree v2 = v1;
  v2["data/a.txt"] = "ALPHA";
  Ok({"update", Release("v1", v1), Release("v2", v2), "--version", "1.0.1", "--site", site});
  const std::string afterFirstUpdate = ReadBytes(site + "/" + kInfo);
  // The bad release differs from v2 in game.bin alone, which shrinks from 4000 bytes to the 6 of
  // "broken". The message expected further down quotes both sizes.
  Tree bad = v2;
  bad["game.bin"] = "broken";
  Ok({"update", Release("v2", v2), Release("bad", bad), "--version", "1.0.2", "--site", site});

  // 1.0.2 was built on 1.0.1, so withdrawing the older one is refused; releases come off from the
  // newest down.
  const RunResult older = Publish({"withdraw", "1.0.1", "--site", site});
  EXPECT_EQ(older.status, 1) << older.output;
  EXPECT_NE(older.output.find("only the newest release can be withdrawn, and that is 1.0.2"), std::string::npos)
      << older.output;

  const RunResult withdrawn = Publish({"withdraw", "1.0.2", "--site", site});
  ASSERT_EQ(withdrawn.status, 0) << withdrawn.output;
  EXPECT_NE(withdrawn.output.find("the site offers 1.0.1 again"), std::string::npos) << withdrawn.output;
  EXPECT_EQ(ReadBytes(site + "/" + kInfo), afterFirstUpdate);
  // The site holds the version info under two names, and a withdrawal must restore both to the
  // same bytes.
  EXPECT_EQ(ReadBytes(site + "/api/get-version-info"), afterFirstUpdate);
  EXPECT_FALSE(fs::exists(site + "/updates/10002"));
  // The withdrawal removes its own release's folder and must leave the lists of the one before.
  EXPECT_TRUE(fs::exists(site + "/updates/10001/fileList.txt"));
  const RunResult verify = Publish({"verify", site});
  EXPECT_EQ(verify.status, 0) << verify.output;

  // Caches may hold 1.0.2's files: the number is spent.
  const RunResult again = Publish({"update", Release("v2", v2), Release("bad", bad), "--version", "1.0.2", "--site", site});
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_NE(again.output.find("version 1.0.2 was published and withdrawn"), std::string::npos) << again.output;
  // The next update starts again from what players have, 1.0.1.
  const RunResult fromBad = Publish({"update", Release("bad", bad), Release("v3", v2), "--version", "1.0.3", "--site", site});
  // The withdrawn release no longer counts as the newest, so its folder is refused as the old
  // side: game.bin has 6 bytes there and 4000 in 1.0.1.
  EXPECT_EQ(fromBad.status, 1) << fromBad.output;
  EXPECT_NE(fromBad.output.find("game.bin has 6 bytes here and 4000 in release 1.0.1"), std::string::npos)
      << fromBad.output;
  Tree v3 = v2;
  v3["data/b.txt"] = "BETA";
  Ok({"update", Release("v2", v2), Release("v3", v3), "--version", "1.0.3", "--site", site});
  // With 1.0.3 gone and 1.0.2 withdrawn before it, 1.0.1 is the newest release again, which the
  // next withdrawal needs.
  ASSERT_EQ(Publish({"withdraw", "1.0.3", "--site", site}).status, 0);

  // Back to the full package alone, then to the empty site.
  ASSERT_EQ(Publish({"withdraw", "1.0.1", "--site", site}).status, 0);
  EXPECT_EQ(ReadBytes(site + "/" + kInfo), afterFull);
  // Compares the whole served tree with the copy made after the full package, so a file left over
  // from any withdrawn update would show up here.
  EXPECT_EQ(ReadTree(site), siteAfterFull);
  const RunResult full = Publish({"withdraw", "1.0.0", "--site", site});
  ASSERT_EQ(full.status, 0) << full.output;
  EXPECT_NE(full.output.find("the site offers no release again"), std::string::npos) << full.output;
  // Withdrawing the full package brings back the version info exactly as init wrote it.
  EXPECT_EQ(ReadBytes(site + "/" + kInfo), initial);
  EXPECT_FALSE(fs::exists(site + "/full/10000"));
  // With nothing left to withdraw, the command must fail instead of reporting success.
  const RunResult empty = Publish({"withdraw", "1.0.0", "--site", site});
  EXPECT_EQ(empty.status, 1) << empty.output;
}

TEST_F(ReleaseSafety, AWithdrawnSignedSiteIsSignedAgainWithTheNextSequence) {
  const std::string key = work.path() + "keys/game";
  fs::create_directories(work.path() + "keys");
  // keygen takes a path without an extension; the private half is then used as game.key and the
  // public half as game.pub.
  Ok({"keygen", "--out", key});
  const std::string sign = key + ".key";
  Ok({"full", Release("v1", v1), "--version", "1.0.0", "--site", site, "--sign-key", sign});
  Tree v2 = v1;
  v2["data/a.txt"] = "ALPHA";
  Ok({"update", Release("v1", v1), Release("v2", v2), "--version", "1.0.1", "--site", site, "--sign-key", sign});
  // The sequence grows by one with each signed change: the full package is 1, the update 2 and
  // this withdrawal 3. Falling back to 1 together with the old version info would look like
  // outdated data to a launcher that had already seen 2.
  const RunResult withdrawn = Publish({"withdraw", "1.0.1", "--site", site, "--sign-key", sign});
  ASSERT_EQ(withdrawn.status, 0) << withdrawn.output;
  // Signed again, after the two publishes: a launcher that saw 1.0.1 accepts it.
  EXPECT_NE(withdrawn.output.find("signed: sequence 3"), std::string::npos) << withdrawn.output;
  // Checks the signature with the public key alone, as someone without the signing key would.
  const RunResult verify = Publish({"verify", site, "--key", key + ".pub"});
  EXPECT_EQ(verify.status, 0) << verify.output;
}

TEST_F(ReleaseSafety, APublishedPictureIsNeverReplacedWithOtherBytes) {
  const std::string picture = work.path() + "banner.png";
  WriteBytes(picture, "\x89PNG first");
  Ok({"promo", site, picture});
  Ok({"promo", site, picture});  // the same bytes again: nothing changes
  // The same file name with other contents. The name decides the published path, so accepting it
  // would change the bytes behind an address already in use.
  WriteBytes(picture, "\x89PNG second");
  const RunResult r = Publish({"promo", site, picture});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("promo/banner.png is published already with other bytes"), std::string::npos) << r.output;
  EXPECT_EQ(ReadBytes(site + "/promo/banner.png"), "\x89PNG first");
  const std::string renamed = work.path() + "banner2.png";
  // The refused bytes are accepted under a new name, so the way to change a picture is to rename
  // it, and the version info then points to the new address.
  fs::rename(picture, renamed);
  Ok({"promo", site, renamed});
  EXPECT_NE(ReadBytes(site + "/" + kInfo).find(kBase + "/promo/banner2.png"), std::string::npos);
}

TEST(InitApiUrl, TheLauncherReadsTheThreeAddressesInitHandsOut) {
  TempFolder work;
  const std::string site = work.path() + "site";
  // The base URL is given with a trailing slash. The addresses expected below have a single slash
  // before "api", so init must not simply join the two.
  const RunResult init = Publish({"init", site, "--base-url", "https://updates.example:8443/"});
  ASSERT_EQ(init.status, 0) << init.output;
  const std::string file = site + ".service/api_url.txt";
  const std::string text = ReadBytes(file);
  // The output names the file on one line and prints its contents after it. Cutting at the name
  // and then behind the next line end leaves text that must equal the file exactly.
  std::string printed = init.output.substr(init.output.find("api_url.txt"));
  printed = printed.substr(printed.find('\n') + 1);
  EXPECT_EQ(printed, text);
  logic::ServiceUrls urls;
  // Reads the file with the launcher's own parser, so the order and line ends that init chose are
  // tested along with the addresses.
  ASSERT_TRUE(logic::ReadApiUrlFile(os::AnsiPath(file), urls));
  EXPECT_EQ(urls.versionInfoUrl, "https://updates.example:8443/api/get-version-info-prod");
  EXPECT_EQ(urls.serverListUrl, "https://updates.example:8443/api/get-server-list-prod");
  EXPECT_EQ(urls.kvBaseUrl, "https://updates.example:8443/api/get-kv?k=");
  // The file is meant to be handed out with the launcher, so it lies in the folder beside the site
  // and not among the served files.
  EXPECT_FALSE(fs::exists(site + "/api_url.txt"));
}

// The files rclone reported copied and deleted, in its log's order.
std::vector<std::string> RcloneEvents(const std::string& log) {
  std::vector<std::string> events;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // A line such as "INFO  : updates/10001/fileList.txt: Copied (new)" becomes "copy
    // updates/10001/fileList.txt". The marker is 8 characters long, which is what the next step
    // skips, and lines without it are ignored.
    const size_t info = line.find("INFO  : ");
    if (info == std::string::npos) continue;
    const std::string rest = line.substr(info + 8);
    // The first ": " ends the path, so a path that contained one would be cut short; the paths
    // pushed here have none.
    const size_t colon = rest.find(": ");
    if (colon == std::string::npos) continue;
    const std::string what = rest.substr(colon + 2);
    // Compares the start of the text only, because rclone adds a remark in brackets after the
    // word.
    if (what.rfind("Copied", 0) == 0) events.push_back("copy " + rest.substr(0, colon));
    if (what.rfind("Deleted", 0) == 0) events.push_back("delete " + rest.substr(0, colon));
  }
  return events;
}

TEST_F(ReleaseSafety, PushUploadsContentsThenListsThenTheVersionInfoAndDeletesLast) {
  if (RunShell("command -v rclone").status != 0) GTEST_SKIP() << "rclone is not installed (./run setup)";
  const std::string host = work.path() + "host";
  const std::string log = work.path() + "rclone.log";
  const std::string wrapper = work.path() + "rclone-logged";
  // Passes the arguments on and adds its own: an empty configuration, so that the user's rclone
  // settings have no effect, and -v, without which the log would lack the INFO lines that
  // RcloneEvents reads. Through exec, rclone's exit status becomes the wrapper's.
  WriteBytes(wrapper, "#!/bin/sh\nexec rclone \"$@\" --config /dev/null -v --log-file " + ShellQuote(log) + "\n");
  fs::permissions(wrapper, fs::perms(0755));
  const auto push = [&] {
    // rclone appends to an existing log, so it is removed before each push and holds the events of
    // the latest one alone.
    fs::remove(log);
    return RunShell("RCLONE=" + ShellQuote(wrapper) + " " + ShellQuote(VEQ_PUBLISH_EXE) + " push " + ShellQuote(site) +
                    " " + ShellQuote(host));
  };
  Ok({"full", Release("v1", v1), "--version", "1.0.0", "--site", site});
  Tree v2 = v1;
  v2["data/a.txt"] = "ALPHA";
  Ok({"update", Release("v1", v1), Release("v2", v2), "--version", "1.0.1", "--site", site});
  RunResult first = push();
  ASSERT_EQ(first.status, 0) << first.output;
  // The host folder did not exist before, so equality here means the first push carried the
  // complete site.
  EXPECT_EQ(ReadTree(host), ReadTree(site));

  // 1.0.1 taken back and 1.0.2 published: the host gains 1.0.2 and loses 1.0.1.
  Ok({"withdraw", "1.0.1", "--site", site});
  Tree v3 = v1;
  v3["data/c.txt"] = "gamma";
  // Built from v1 again, since the withdrawal made 1.0.0 the newest release. The number is 1.0.2
  // because 1.0.1 is spent.
  Ok({"update", Release("v1", v1), Release("v3", v3), "--version", "1.0.2", "--site", site});
  const RunResult second = push();
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(ReadTree(host), ReadTree(site));
  const std::vector<std::string> events = RcloneEvents(ReadBytes(log));
  // Gives an event's position in the log. A missing event is reported and yields the position
  // after the last one, so the comparisons below still run.
  const auto at = [&](const std::string& event) {
    const auto it = std::find(events.begin(), events.end(), event);
    EXPECT_NE(it, events.end()) << event << " is not in the log:\n" << ReadBytes(log);
    return it - events.begin();
  };
  const auto package = at("copy updates/10002/VEQ_Update_10002.000");
  const auto list = at("copy updates/10002/fileList.txt");
  // The version info goes up under its second name before the one the tests treat as the players',
  // so that one is the last upload checked here.
  const auto test = at("copy api/get-version-info");
  const auto info = at("copy " + kInfo);
  const auto gone = at("delete updates/10001/fileList.txt");
  // These four comparisons form a chain: package, list, test version info, version info, deletion.
  // At no point does the host name a file that has not arrived or has already been removed.
  EXPECT_LT(package, list);
  EXPECT_LT(list, test);
  EXPECT_LT(test, info);
  EXPECT_LT(info, gone);
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].rfind("delete ", 0) == 0) {
      // The chain above covers one deleted file; this loop holds for each deletion in the log.
      EXPECT_GT(static_cast<long>(i), info) << events[i];
    }
  }

  // A host holding other bytes under a published path stops the push before
  // anything names the new release.
  WriteBytes(host + "/updates/10002/VEQ_Update_10002.000", "tampered");
  const std::string before = ReadBytes(host + "/" + kInfo);
  Tree v4 = v3;
  v4["data/d.txt"] = "delta";
  Ok({"update", Release("v3", v3), Release("v4", v4), "--version", "1.0.3", "--site", site});
  const RunResult refused = push();
  EXPECT_NE(refused.status, 0) << refused.output;
  EXPECT_NE(refused.output.find("players still see the previous version info"), std::string::npos) << refused.output;
  // The host's version info is unchanged, so players are still offered 1.0.2 and never hear of
  // 1.0.3.
  EXPECT_EQ(ReadBytes(host + "/" + kInfo), before);
}

}  // namespace
