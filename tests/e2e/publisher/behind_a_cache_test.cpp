// The installed launcher reaches the service through a shared cache
// (Varnish, kept full with the previous release) while a new release is
// published: a launcher through the cache installs exactly the newest
// release, and one that was downloading when the publish happened ends on
// one release whole, never on a mix of two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/cached_service.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_certificates.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::Bytes;
using publisher_test::Differences;
using publisher_test::Fetch;
using publisher_test::InstalledGameFiles;
using publisher_test::Publish;
using publisher_test::ReadTree;
using publisher_test::RunResult;
using publisher_test::WriteTree;
using testing_support::ChildProcess;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using Tree = std::map<std::string, std::string>;

// Two releases whose large file has the same size and other bytes: a
// launcher that mixed them would hold a file of the right size that matches
// neither.
std::vector<Tree> Releases() {
  Tree v1 = {{"game.bin", Bytes(3000, 1)}, {"data/big.pak", Bytes(900000, 2)}, {"data/old.txt", "old"}};
  Tree v2 = v1;
  v2["data/big.pak"] = Bytes(900000, 3);
  v2["game.bin"] = Bytes(3000, 4);
  v2.erase("data/old.txt");
  v2["data/new.txt"] = "new";
  return {v1, v2};
}

// "X-Varnish: 32770 5": the answer came out of the cache (a second id names
// the request that stored it).
bool FromTheCache(const std::string& headers) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::istringstream lines(headers);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    constexpr std::string_view kName = "x-varnish: ";
    if (line.size() <= kName.size()) continue;
    std::string name = line.substr(0, kName.size());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != kName) continue;
    // Two ids, digits only, one blank between them.
    const std::string ids = line.substr(kName.size());
    const size_t blank = ids.find(' ');
    if (blank == std::string::npos || blank == 0 || blank + 1 == ids.size()) return false;
    return std::all_of(ids.begin(), ids.begin() + static_cast<long>(blank), isDigit) &&
           std::all_of(ids.begin() + static_cast<long>(blank) + 1, ids.end(), isDigit);
  }
  return false;
}

class BehindACache : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::VarnishInstalled()) GTEST_SKIP() << "varnishd is not installed (./run setup)";
    fs::create_directories(Site());
    cache_ = std::make_unique<testing_support::CachedService>(Site());
    Ok({"init", Site(), "--base-url", cache_->Origin()});
    const std::vector<Tree> releases = Releases();
    for (size_t i = 0; i < releases.size(); ++i) {
      dirs_.push_back(work_.path() + "release" + std::to_string(i) + "/");
      WriteTree(dirs_.back(), releases[i]);
    }
  }

  std::string Site() const { return work_.path() + "site"; }
  void Ok(const std::vector<std::string>& args) {
    const RunResult r = Publish(args);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  void PublishFirst() { Ok({"full", dirs_[0], "--version", "1.0.0", "--site", Site()}); }
  void PublishSecond() { Ok({"update", dirs_[0], dirs_[1], "--version", "1.0.1", "--site", Site()}); }

  // A launcher folder with the api_url.txt that init wrote for the site.
  std::string NewLauncher() {
    launchers_.push_back(std::make_unique<TempFolder>());
    const std::string dir = launchers_.back()->path();
    testing_support::InstallLauncherInto(dir);
    fs::copy_file(Site() + ".service/api_url.txt", dir + "api_url.txt");
    launcherFiles_[dir] = ReadTree(dir);
    return dir;
  }
  std::unique_ptr<ChildProcess> Start(const std::string& dir, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--headless", "--verbose"});
    return std::make_unique<ChildProcess>(dir + "VEQ_KAJ_Launcher.exe", args, dir,
                                          std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.path()}});
  }
  void Finish(ChildProcess& launcher) {
    const auto status = launcher.Wait(120000);
    if (!status) launcher.Kill();
    EXPECT_EQ(status, 0) << launcher.StdErr() << launcher.StdOut();
  }
  void RunLauncher(const std::string& dir) { Finish(*Start(dir)); }
  // The release the folder holds: its Version.txt and its files, which must
  // be that release's byte for byte.
  void ExpectRelease(const std::string& dir, size_t index) {
    EXPECT_EQ(ReadBytes(dir + "Version.txt").substr(0, 5), index == 0 ? "10000" : "10001");
    EXPECT_EQ(Differences(InstalledGameFiles(dir, launcherFiles_[dir]), Releases()[index]), std::set<std::string>{});
  }

  TempFolder work_;
  TempFolder runtime_;
  std::unique_ptr<testing_support::CachedService> cache_;
  std::vector<std::string> dirs_;
  std::vector<std::unique_ptr<TempFolder>> launchers_;
  std::map<std::string, Tree> launcherFiles_;
};

TEST_F(BehindACache, WhileTheCacheHoldsTheLastReleaseALauncherInstallsExactlyTheNewOne) {
  PublishFirst();
  const std::string first = NewLauncher();
  RunLauncher(first);
  ExpectRelease(first, 0);

  // The cache holds the release's files (whatever timestamp a download
  // adds) and asks the service for the version info every time.
  const std::string authority = testing_support::GetTestCertificates().authority;
  const std::string list = cache_->Url("/full/10000/fileList_full.txt");
  EXPECT_TRUE(FromTheCache(Fetch(list, authority).headers));
  const std::string part = cache_->Url("/full/10000/VEQ_Full_10000.000?timestamp=1");
  const publisher_test::Answer range = Fetch(part, authority, false, "100-199");
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, ReadBytes(Site() + "/full/10000/VEQ_Full_10000.000").substr(100, 100));
  EXPECT_TRUE(FromTheCache(range.headers)) << range.headers;
  for (int i = 0; i < 2; ++i) {
    const publisher_test::Answer info = Fetch(cache_->Url("/api/get-version-info-prod"), authority);
    EXPECT_FALSE(FromTheCache(info.headers)) << info.headers;
    EXPECT_NE(info.headers.find("Cache-Control: no-cache"), std::string::npos) << info.headers;
  }

  PublishSecond();
  const std::string fresh = NewLauncher();
  RunLauncher(fresh);
  ExpectRelease(fresh, 1);
  RunLauncher(first);
  ExpectRelease(first, 1);
}

TEST_F(BehindACache, ALauncherDownloadingWhenTheNextReleaseIsPublishedEndsOnOneReleaseWhole) {
  PublishFirst();
  const std::string dir = NewLauncher();
  // 2 Mbit/s: the package takes the launcher a few seconds.
  std::unique_ptr<ChildProcess> launcher = Start(dir, {"--limit-kbps", "2000"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool downloading = false;
  while (!downloading && std::chrono::steady_clock::now() < until && launcher->Running()) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("VEQ_Full_10000", 0) == 0) downloading = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(downloading) << launcher->StdOut();
  PublishSecond();
  Finish(*launcher);
  const std::string ended = ReadBytes(dir + "Version.txt").substr(0, 5);
  ExpectRelease(dir, ended == "10001" ? 1 : 0);

  RunLauncher(dir);
  ExpectRelease(dir, 1);
}

}  // namespace
