// The installed launcher, headless, installs packages of plain files from
// the update service on nginx: a full installation into an empty folder, a
// chain of updates, a file whose checksum never matches, and a package that
// fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_service.h"
#include "tests/support/tunnel_proxy.h"
#include "tests/support/wait.h"

namespace {

using os::TempFolder;
using testing_support::ChildProcess;
using testing_support::WriteBytes;

struct PackageFile {
  std::string name;  // as the list writes it, with '\'
  size_t size;
  bool corrupt = false;  // the list carries a wrong checksum
};

std::string Generated(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(x >> (8 * k));
  }
  return bytes;
}

std::string ChecksumOf(const std::string& bytes, bool corrupt) {
  unsigned sum = 0;
  for (unsigned char c : bytes) sum += c;
  if (corrupt) sum += 1;
  char text[8];
  std::snprintf(text, sizeof text, "%02x", sum % 256);
  return text;
}

std::string ForwardSlashes(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class InstallByDownloadTest : public ::testing::Test {
 protected:
  InstallByDownloadTest() {
    WriteBytes(site_.path() + "api/kv/dire_command", "maintain=0\r\n");
    WriteBytes(site_.path() + "api/get-server-list-prod", "0,First,10.1.2.3:7000,5\r\n");
    service_ = std::make_unique<testing_support::NginxService>(site_.path());
    testing_support::InstallLauncherInto(folder_.path());
    WriteBytes(folder_.path() + "api_url.txt", service_->Url("/api/get-version-info-prod") + "\r\n" +
                                                   service_->Url("/api/get-server-list-prod") + "\r\n" +
                                                   service_->Url("/api/get-kv?k=") + "\r\n");
  }

  // Publishes the files under `folder` of the site and a list naming them;
  // returns the list's address.
  std::string PublishPackage(const std::string& folder, const std::vector<PackageFile>& files) {
    std::string list = std::to_string(files.size()) + "\r\n";
    unsigned seed = 1;
    for (const PackageFile& f : files) {
      const std::string bytes = Generated(f.size, seed++);
      const std::string path = folder + "/" + ForwardSlashes(f.name);
      WriteBytes(site_.path() + path, bytes);
      list += f.name + "," + service_->Url("/" + path) + "," + std::to_string(f.size) + "," +
              ChecksumOf(bytes, f.corrupt) + "\r\n";
    }
    WriteBytes(site_.path() + folder + "/fileList.txt", list);
    return service_->Url("/" + folder + "/fileList.txt");
  }
  void PublishVersionInfo(int fullVersion, const std::string& fullList, const std::vector<std::string>& updates) {
    std::string info = std::to_string(updates.size()) + "\r\n" + std::to_string(fullVersion) + "\r\n1024\r\n" +
                       fullList + "\r\n" + service_->Url("/promo.png") + "\r\n";
    for (const std::string& u : updates) info += u + "\r\n";
    WriteBytes(site_.path() + "api/get-version-info-prod", info);
  }
  std::unique_ptr<ChildProcess> StartLauncher() {
    return std::make_unique<ChildProcess>(folder_.path() + "VEQ_KAJ_Launcher.exe",
                                          std::vector<std::string>{"--headless", "--verbose"}, folder_.path(),
                                          std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", folder_.path()}});
  }
  std::string Installed(const std::string& name) const { return testing_support::ReadBytes(folder_.path() + name); }
  bool Exists(const std::string& name) const { return testing_support::PathExists(folder_.path() + name); }

  TempFolder site_;
  TempFolder folder_;
  std::unique_ptr<testing_support::NginxService> service_;
};

TEST_F(InstallByDownloadTest, AnEmptyFolderGetsTheFullPackageAndReachesReady) {
  const std::string list = PublishPackage(
      "full", {{"data\\maps\\a.bin", 1000}, {"data\\b.txt", 0}, {"big\\game.pak", 200u << 20}, {"top.bin", 70000}});
  PublishVersionInfo(10203, list, {});
  auto launcher = StartLauncher();
  ASSERT_TRUE(launcher->Wait(120000).has_value()) << "the launcher did not end\n" << launcher->StdOut();
  const std::string out = launcher->StdOut();
  EXPECT_EQ(launcher->Wait(0), 0) << launcher->StdErr() << out;
  EXPECT_NE(out.find("version: Client Packet V1.2.3 "), std::string::npos) << out;
  EXPECT_EQ(Installed("Version.txt").substr(0, 5), "10203");
  // Each file was fetched once and verified the first time.
  for (const char* name : {"data\\maps\\a.bin", "data\\b.txt", "big\\game.pak", "top.bin"}) {
    EXPECT_EQ(Count(out, std::string("下载线程完毕 ") + name + "\n"), 1u) << name;
  }
  EXPECT_NE(out.find("progress: [3/4] big\\game.pak"), std::string::npos) << "no progress line for the big file";
  // The list and the files of the table are deleted once installed; the
  // folders made for them stay.
  for (const char* name : {"fileList_full.txt", "data/maps/a.bin", "data/b.txt", "big/game.pak", "top.bin"}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
  struct stat st {};
  EXPECT_EQ(::stat((folder_.path() + "data/maps").c_str(), &st), 0);
}

TEST_F(InstallByDownloadTest, TheProxyOfTheSettingsCarriesEveryRequestOfTheLauncher) {
  const std::string list = PublishPackage("full", {{"data\\a.bin", 5000}, {"top.bin", 70000}});
  PublishVersionInfo(10203, list, {});
  WriteBytes(site_.path() + "promo.png", "not a picture");
  testing_support::TunnelProxy proxy;
  WriteBytes(folder_.path() + "VEQ_Launcher.settings", "proxy = " + proxy.Address("http") + "\n");
  auto launcher = StartLauncher();
  ASSERT_TRUE(launcher->Wait(120000).has_value()) << "the launcher did not end\n" << launcher->StdOut();
  EXPECT_EQ(launcher->Wait(0), 0) << launcher->StdErr() << launcher->StdOut();
  EXPECT_EQ(Installed("Version.txt").substr(0, 5), "10203");
  // The service answers (maintenance, version info, servers), the list, the
  // probes and parts of both files, and the promotional picture.
  const std::vector<std::string> tunnels = proxy.Tunnels();
  EXPECT_GE(tunnels.size(), 10u) << ::testing::PrintToString(tunnels);
  const std::string origin = service_->Origin();
  const std::string destination = "http " + origin.substr(origin.find("://") + 3);
  for (const std::string& t : tunnels) EXPECT_EQ(t, destination);
}

TEST_F(InstallByDownloadTest, AFolderBehindInstallsAChainOfUpdatesOnePerPass) {
  const std::string first = PublishPackage("10202", {{"u\\one.bin", 5000}});
  const std::string second = PublishPackage("10203", {{"u\\two.bin", 6000}});
  PublishVersionInfo(10203, service_->Url("/full/none.txt"),
                     {"update,10202," + first + ",0,1024", "update,10203," + second + ",0,1024"});
  WriteBytes(folder_.path() + "Version.txt", "10201");
  auto launcher = StartLauncher();
  ASSERT_TRUE(launcher->Wait(120000).has_value()) << "the launcher did not end\n" << launcher->StdOut();
  const std::string out = launcher->StdOut();
  EXPECT_EQ(launcher->Wait(0), 0) << launcher->StdErr() << out;
  EXPECT_EQ(Installed("Version.txt").substr(0, 5), "10203");
  const size_t one = out.find("下载线程完毕 u\\one.bin");
  const size_t two = out.find("下载线程完毕 u\\two.bin");
  ASSERT_NE(one, std::string::npos) << out;
  ASSERT_NE(two, std::string::npos) << out;
  EXPECT_LT(one, two);
  EXPECT_EQ(Count(out, "下载线程完毕 fileList.txt"), 2u);
}

TEST_F(InstallByDownloadTest, AFileThatNeverMatchesIsFetchedAgainAndNeverAccepted) {
  const std::string list = PublishPackage("full", {{"bad.bin", 3000, true}, {"after.bin", 10}});
  PublishVersionInfo(10203, list, {});
  auto launcher = StartLauncher();
  // Three fetches of the same entry are enough to show the loop; the run
  // itself would go on until the window closes.
  const bool refetched =
      testing_support::WaitFor([&] { return Count(launcher->StdOut(), "下载线程完毕 bad.bin") >= 3; }, 90000);
  launcher->Kill();
  EXPECT_TRUE(refetched) << launcher->StdOut();
  const std::string out = launcher->StdOut();
  EXPECT_EQ(out.find("开始下载after.bin"), std::string::npos) << "the walk went past the bad file";
  EXPECT_FALSE(Exists("Version.txt"));
}

// The publisher's package exits 1 when its extraction fails (a full disk):
// the update is not installed, and a headless run ends after its tries.
TEST_F(InstallByDownloadTest, APackageThatFailsLeavesTheVersionAndEndsAHeadlessRun) {
  const std::string package = "#!/bin/sh\n: > 0.txt\nexit 1\n";
  WriteBytes(site_.path() + "10202/setup.exe", package);
  WriteBytes(site_.path() + "10202/fileList.txt",
             "2\r\nsetup.exe," + service_->Url("/10202/setup.exe") + "," + std::to_string(package.size()) + "," +
                 ChecksumOf(package, false) + "\r\n:Exec,setup.exe,0,00\r\n");
  PublishVersionInfo(10202, service_->Url("/full/none.txt"),
                     {"update,10202," + service_->Url("/10202/fileList.txt") + ",0,1024"});
  WriteBytes(folder_.path() + "Version.txt", "10201");
  // The tries of a step are the player's setting.
  WriteBytes(folder_.path() + "VEQ_Launcher.settings", "step_tries = 2\n");
  auto launcher = StartLauncher();
  ASSERT_TRUE(launcher->Wait(150000).has_value()) << "the launcher did not end\n" << launcher->StdOut();
  EXPECT_EQ(launcher->Wait(0), 1) << launcher->StdErr();
  EXPECT_NE(launcher->StdErr().find("VEQ_KAJ_Launcher.exe: Package setup.exe ended with status 1 (2 tries)\n"),
            std::string::npos)
      << launcher->StdErr();
  EXPECT_EQ(Count(launcher->StdErr(), "[错误] Package setup.exe ended with status 1\n"), 2u) << launcher->StdErr();
  EXPECT_EQ(Installed("Version.txt"), "10201");
}

}  // namespace

namespace {

// A spinner frame that cannot be loaded stops nothing a player could mend in
// a headless run: it ends with status 1 and the picture's name.
TEST_F(InstallByDownloadTest, ASpinnerPictureThatFailsToLoadEndsAHeadlessRun) {
  // The first frame is the design's, loaded with the window: without it the
  // launcher would not start at all.
  for (int frame = 2; frame <= 19; ++frame) {
    std::remove((folder_.path() + "LancherRes/downloadper_" + std::to_string(frame) + ".png").c_str());
  }
  const std::string list = PublishPackage("full", {{"a.bin", 1000}});
  PublishVersionInfo(10203, list, {});
  auto launcher = StartLauncher();
  ASSERT_TRUE(launcher->Wait(60000).has_value()) << "the launcher did not end\n" << launcher->StdOut();
  EXPECT_EQ(launcher->Wait(0), 1) << launcher->StdErr();
  EXPECT_NE(launcher->StdErr().find("VEQ_KAJ_Launcher.exe: a spinner picture cannot be loaded: Cannot open file \"" +
                                    folder_.path() + "LancherRes/downloadper_"),
            std::string::npos)
      << launcher->StdErr();
}

}  // namespace
