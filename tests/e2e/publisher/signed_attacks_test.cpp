// Attacks on a signed site, end to end: veq-publish signs the site, nginx
// serves it, and the installed launcher, headless, with its key pinned in
// VEQ_Launcher.settings, meets what a compromised server or a host it is sent
// to could serve. Each attack ends the run with exit status 1 and the reason
// on standard error; the installation stays byte for byte, and the same
// launcher plays the installed game once the site is as its operator signed
// it. The loader swaps in no launcher but the signed one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/version_info.h"
#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_service.h"
#include "tools/publisher/signing_key.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::Bytes;
using publisher_test::Publish;
using publisher_test::ReadTree;
using publisher_test::RunResult;
using testing_support::ChildProcess;
using testing_support::NginxService;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using Tree = std::map<std::string, std::string>;

void MustPublish(const std::vector<std::string>& args) {
  const RunResult r = Publish(args);
  ASSERT_EQ(r.status, 0) << r.output;
}

// Makes `to` hold exactly what `from` holds.
void ReplaceTree(const std::string& from, const std::string& to) {
  for (const auto& entry : fs::directory_iterator(to)) fs::remove_all(entry.path());
  fs::copy(from, to, fs::copy_options::recursive);
}

Tree GameRelease(unsigned seed) {
  return {{"game.bin", Bytes(5000, seed)},
          {"data/maps/town.map", Bytes(40000, seed + 1)},
          {"data/text/readme.txt", "release " + std::to_string(seed)}};
}

// The published site's path of a URL that names the service.
std::string SitePath(const std::string& url) { return url.substr(url.find('/', std::string("https://").size()) + 1); }

// The trusted comment of a signature file.
std::string TrustedComment(const std::string& signature) {
  const std::string mark = "trusted comment: ";
  const size_t start = signature.find("\n" + mark) + 1 + mark.size();
  return signature.substr(start, signature.find('\n', start) - start);
}

struct ProgramRun {
  std::optional<int> status;
  std::string out;
  std::string err;
};

class SignedAttacksTest : public ::testing::Test {
 protected:
  // One signed site for every case: published once, copied per case into
  // the folder nginx serves.
  static void SetUpTestSuite() {
    shared_ = new Shared;
    Shared& s = *shared_;
    fs::create_directories(s.served.path() + "site");
    fs::create_directories(s.otherServed.path() + "site");
    s.service = std::make_unique<NginxService>(s.served.path() + "site");
    s.otherService = std::make_unique<NginxService>(s.otherServed.path() + "site");
    const std::string keys = s.keys.path();
    MustPublish({"keygen", "--out", keys + "game"});
    MustPublish({"keygen", "--out", keys + "other"});
    s.pin = "signing_keys = " + ReadBytes(keys + "game.pub").substr(ReadBytes(keys + "game.pub").find('\n') + 1);
    while (!s.pin.empty() && (s.pin.back() == '\n' || s.pin.back() == '\r')) s.pin.pop_back();
    const std::string key = keys + "game.key";
    const std::string v1 = s.releases.path() + "1/";
    const std::string v2 = s.releases.path() + "2/";
    const std::string v3 = s.releases.path() + "3/";
    publisher_test::WriteTree(v1, GameRelease(1));
    publisher_test::WriteTree(v2, GameRelease(2));
    publisher_test::WriteTree(v3, GameRelease(3));
    s.newLauncher = ReadBytes(VEQ_LAUNCHER_EXE) + "the signed new launcher";
    WriteBytes(s.releases.path() + "VEQ_KAJ_Launcher.exe", s.newLauncher);

    const std::string site = s.work.path() + "site";
    fs::create_directories(site);
    MustPublish({"init", site, "--base-url", s.service->Origin(), "--sign-key", key});
    MustPublish({"full", v1, "--version", "1.0.0", "--site", site, "--as", "restore", "--sign-key", key});
    s.oldVersionInfo = ReadBytes(site + "/api/get-version-info-prod");
    s.oldVersionInfoSignature = ReadBytes(site + "/api/get-version-info-prod.minisig");
    MustPublish({"sign", site, "--sign-key", key});
    s.siteV1 = s.snapshots.path() + "v1";
    fs::copy(site, s.siteV1, fs::copy_options::recursive);
    fs::copy(site + ".service", s.siteV1 + ".service", fs::copy_options::recursive);

    // Another release 1.0.1, published on a copy of the site: its list is
    // signed and named like the real one.
    const std::string scratch = s.work.path() + "scratch/";
    fs::create_directories(scratch);
    fs::copy(site, scratch + "site", fs::copy_options::recursive);
    fs::copy(site + ".service", scratch + "site.service", fs::copy_options::recursive);
    MustPublish({"update", v1, v3, "--version", "1.0.1", "--site", scratch + "site", "--as", "exec", "--sign-key", key});

    MustPublish({"update", v1, v2, "--version", "1.0.1", "--site", site, "--as", "exec", "--launcher",
                 s.releases.path() + "VEQ_KAJ_Launcher.exe", "--sign-key", key});
    MustPublish({"verify", site, "--key", keys + "game.pub"});
    s.siteV2 = s.snapshots.path() + "v2";
    fs::copy(site, s.siteV2, fs::copy_options::recursive);
    s.otherReleaseSite = scratch + "site";
    // The site at 1.0.0 signed again after 1.0.1 was published: what the
    // installed launcher accepts and finds nothing newer in.
    s.siteV1Now = s.work.path() + "v1now/site";
    fs::create_directories(s.work.path() + "v1now");
    fs::copy(s.siteV1, s.siteV1Now, fs::copy_options::recursive);
    fs::copy(s.siteV1 + ".service", s.siteV1Now + ".service", fs::copy_options::recursive);
    MustPublish({"sign", s.siteV1Now, "--sign-key", key});

    // Another host: the same releases' names with other bytes, signed by
    // another key.
    const std::string other = s.work.path() + "other/site";
    fs::create_directories(other);
    const std::string otherKey = keys + "other.key";
    MustPublish({"init", other, "--base-url", s.otherService->Origin(), "--sign-key", otherKey});
    MustPublish({"full", v1, "--version", "1.0.0", "--site", other, "--as", "restore", "--sign-key", otherKey});
    MustPublish({"update", v1, v3, "--version", "1.0.1", "--site", other, "--as", "exec", "--sign-key", otherKey});
    ReplaceTree(other, s.otherServed.path() + "site");

    // The launcher installed from the site at 1.0.0, as a player has it.
    s.installed = s.snapshots.path() + "installed/";
    fs::create_directories(s.installed);
    ::chmod(s.installed.c_str(), 0700);
    testing_support::InstallLauncherInto(s.installed);
    WriteBytes(s.installed + "api_url.txt", ApiUrls(*s.service));
    WriteBytes(s.installed + "VEQ_Launcher.settings", s.pin + "\nstep_tries = 2\n");
    ReplaceTree(s.siteV1, s.served.path() + "site");
    const ProgramRun install = RunLauncher(s.installed);
    ASSERT_EQ(install.status, 0) << install.err << install.out;
    ASSERT_EQ(ReadBytes(s.installed + "Version.txt").substr(0, 5), "10000");
    ASSERT_NE(ReadBytes(s.installed + "VEQ_Signing.state").find("signed=1"), std::string::npos);
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  SignedAttacksTest() {
    if (shared_ == nullptr || shared_->installed.empty()) return;
    dir_ = folder_.path() + "game/";
    fs::copy(shared_->installed, dir_, fs::copy_options::recursive);
    ::chmod(dir_.c_str(), 0700);
    before_ = ReadTree(dir_);
    ReplaceTree(shared_->siteV2, Served());
  }

  static std::string ApiUrls(const NginxService& service) {
    return service.Url("/api/get-version-info-prod") + "\r\n" + service.Url("/api/get-server-list-prod") + "\r\n" +
           service.Url("/api/get-kv?k=") + "\r\n";
  }

  static ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    ChildProcess child(program, args, dir, {{"XDG_RUNTIME_DIR", shared_->runtime.path()}});
    ProgramRun run;
    run.status = child.Wait(60000);
    if (!run.status) child.Kill();
    run.out = child.StdOut();
    run.err = child.StdErr();
    return run;
  }
  static ProgramRun RunLauncher(const std::string& dir) {
    return RunProgram(dir + "VEQ_KAJ_Launcher.exe", {"--headless", "--verbose"}, dir);
  }

  std::string Served() const { return shared_->served.path() + "site/"; }

  // The update's list, as the version info names it, below the served site.
  std::string UpdateList() const {
    const std::optional<logic::VersionInfo> info =
        logic::ReadVersionInfoFile(os::NativePath(Served() + "api/get-version-info-prod"));
    EXPECT_TRUE(info && info->versionList.size() == 1);
    return info && !info->versionList.empty() ? SitePath(info->versionList[0].fileListUrl) : std::string();
  }

  // The installation is byte for byte as it was, but for what the launcher
  // writes for itself as it runs (its logs and the copies of the answers).
  void ExpectInstallationIntact() {
    Tree now = ReadTree(dir_);
    Tree was = before_;
    for (Tree* tree : {&now, &was}) {
      // The launcher's copy of the (valid) version info, and the update's
      // list as fetched, which nothing is planned from.
      for (const char* own : {"ComboError.log", "Luancher.log", "VEQ_Launcher.CFG", "VEQ_Signing.state",
                              "VEQ_VersionInfo.txt", "fileList.txt"}) {
        tree->erase(own);
      }
    }
    EXPECT_EQ(publisher_test::Differences(now, was), std::set<std::string>{});
    EXPECT_EQ(ReadBytes(dir_ + "Version.txt").substr(0, 5), "10000");
  }

  // With the site at 1.0.0 as its operator signed it last, the launcher
  // plays the installed game.
  void ExpectPlayable() {
    ReplaceTree(shared_->siteV1Now, Served());
    const ProgramRun run = RunLauncher(dir_);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("version: Client Packet V1.0.0 "), std::string::npos) << run.out;
    EXPECT_EQ(ReadBytes(dir_ + "Version.txt").substr(0, 5), "10000");
  }

  struct Shared {
    TempFolder served, otherServed, work, keys, releases, snapshots, runtime;
    std::unique_ptr<NginxService> service, otherService;
    std::string pin, newLauncher, oldVersionInfo, oldVersionInfoSignature;
    std::string siteV1, siteV1Now, siteV2, otherReleaseSite, installed;
  };
  static Shared* shared_;

  TempFolder folder_;
  std::string dir_;
  Tree before_;
};

SignedAttacksTest::Shared* SignedAttacksTest::shared_ = nullptr;

struct Attack {
  const char* name;
  std::function<void(SignedAttacksTest&)> apply;
  std::string said;  // on standard error
};

class SignedAttackTableTest : public SignedAttacksTest, public ::testing::WithParamInterface<Attack> {
 public:
  // A download of the update changed with its size and 8-bit sum kept.
  void ChangeAFileKeepingItsSum() {
    std::vector<logic::FileListFields> entries;
    int32_t count = 0;
    ASSERT_EQ(logic::ReadFileListFile(os::NativePath(Served() + UpdateList()), entries, count),
              logic::FileListResult::Ok);
    ASSERT_FALSE(entries.empty());
    const std::string file = Served() + SitePath(entries[0].url);
    std::string bytes = ReadBytes(file);
    ASSERT_GT(bytes.size(), 200u);
    size_t other = 100;
    while (bytes[other] == bytes[10]) ++other;
    std::swap(bytes[10], bytes[other]);  // the same bytes: the same sum
    WriteBytes(file, bytes);
  }
  void StripSignature() { ASSERT_TRUE(fs::remove(Served() + "api/get-version-info-prod.minisig")); }
  void ReplayOlderVersionInfo() {
    WriteBytes(Served() + "api/get-version-info-prod", shared_->oldVersionInfo);
    WriteBytes(Served() + "api/get-version-info-prod.minisig", shared_->oldVersionInfoSignature);
  }
  // The version info signed again, with the same sequence and lists, by
  // the operator's key but with a time that has passed.
  void Expire() {
    const std::string info = ReadBytes(Served() + "api/get-version-info-prod");
    std::string comment = TrustedComment(ReadBytes(Served() + "api/get-version-info-prod.minisig"));
    const size_t at = comment.find("expires=");
    ASSERT_NE(at, std::string::npos) << comment;
    const size_t digits = comment.find_first_not_of("0123456789", at + 8);
    comment.replace(at, (digits == std::string::npos ? comment.size() : digits) - at,
                    "expires=" + std::to_string(std::time(nullptr) - 86400));
    const publisher::SecretKey key = publisher::ReadSecretKeyFile(shared_->keys.path() + "game.key");
    WriteBytes(Served() + "api/get-version-info-prod.minisig", publisher::SignatureFileText(key, info, comment));
  }
  // The other release's list, its sums and their signatures, all signed by
  // the operator's key, in place of the update's.
  void SwapInListOfAnotherRelease() {
    const std::string list = UpdateList();
    for (const char* suffix : {"", ".minisig", ".sums", ".sums.minisig"}) {
      const std::string from = shared_->otherReleaseSite + "/" + list + suffix;
      ASSERT_TRUE(fs::exists(from)) << from;
      fs::copy_file(from, Served() + list + suffix, fs::copy_options::overwrite_existing);
    }
    ASSERT_NE(ReadBytes(Served() + list), ReadBytes(shared_->siteV2 + "/" + list));
  }
  // The player's launcher is sent to another host, which serves its own
  // releases signed with its own key.
  void SendToAnotherHost() { WriteBytes(dir_ + "api_url.txt", ApiUrls(*shared_->otherService)); }
  void RestoreHost() { WriteBytes(dir_ + "api_url.txt", ApiUrls(*shared_->service)); }
};

TEST_P(SignedAttackTableTest, IsRefusedAndTheInstalledGameStaysPlayable) {
  ASSERT_FALSE(dir_.empty()) << "the shared site was not set up";
  GetParam().apply(*this);
  if (HasFatalFailure()) return;
  const ProgramRun run = RunLauncher(dir_);
  EXPECT_EQ(run.status, 1) << run.err << run.out;
  EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
  std::cout << "[ attack " << GetParam().name << " ] exit " << run.status.value_or(-1) << ", said: " << run.err;
  RestoreHost();
  ExpectInstallationIntact();
  EXPECT_FALSE(fs::exists(dir_ + "LoadUpdate"));
  ExpectPlayable();
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedAttackTableTest,
    ::testing::Values(
        Attack{"FileChangedWithItsSumKept", [](SignedAttacksTest& t) {
                 static_cast<SignedAttackTableTest&>(t).ChangeAFileKeepingItsSum();
               },
               "failed 2 times; last: the file does not match its signed SHA-256\n"},
        Attack{"SignatureStripped", [](SignedAttacksTest& t) { static_cast<SignedAttackTableTest&>(t).StripSignature(); },
               "the update service failed 4 times; last: Updates cannot be verified: "},
        Attack{"OlderVersionInfoReplayed",
               [](SignedAttacksTest& t) { static_cast<SignedAttackTableTest&>(t).ReplayOlderVersionInfo(); },
               "(rollback refused)"},
        Attack{"Expired", [](SignedAttacksTest& t) { static_cast<SignedAttackTableTest&>(t).Expire(); },
               "(refused as a freeze)"},
        Attack{"ListOfAnotherRelease",
               [](SignedAttacksTest& t) { static_cast<SignedAttackTableTest&>(t).SwapInListOfAnotherRelease(); },
               "(a list of another release)"},
        Attack{"AnotherHost", [](SignedAttacksTest& t) { static_cast<SignedAttackTableTest&>(t).SendToAnotherHost(); },
               "which is not a trusted key"}),
    [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

// The signed update with its new launcher installs and the loader swaps
// that launcher in; a copy planted in LoadUpdate afterwards is not swapped
// in, and the launcher in place stays and starts.
TEST_F(SignedAttacksTest, ALauncherPlantedInLoadUpdateIsNotSwappedIn) {
  ASSERT_FALSE(dir_.empty()) << "the shared site was not set up";
  const ProgramRun update = RunLauncher(dir_);
  ASSERT_EQ(update.status, 0) << update.err << update.out;
  ASSERT_NE(update.out.find("loader: Executeing..."), std::string::npos) << update.out;
  ASSERT_EQ(ReadBytes(dir_ + "VEQ_KAJ_Launcher.exe"), shared_->newLauncher);
  ASSERT_EQ(ReadBytes(dir_ + "Version.txt").substr(0, 5), "10001");
  const Tree updated = ReadTree(dir_);

  WriteBytes(dir_ + "LoadUpdate/VEQ_KAJ_Launcher.exe", ReadBytes(VEQ_LAUNCHER_EXE) + "a planted launcher");
  const ProgramRun run = RunProgram(dir_ + "VEQ_Loader.exe", {"--headless", "--", "--headless", "--verbose"}, dir_);
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  const std::string said = "The new launcher in LoadUpdate was not swapped in: its SHA-256 ";
  EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the launcher stays as it was"), std::string::npos) << run.err;
  std::cout << "[ attack PlantedLauncher ] exit " << run.status.value_or(-1) << ", said: " << run.err;
  EXPECT_EQ(ReadBytes(dir_ + "VEQ_KAJ_Launcher.exe"), shared_->newLauncher);
  EXPECT_FALSE(fs::exists(dir_ + "LoadUpdate/VEQ_KAJ_Launcher.exe"));
  // The launcher in place started and found the game up to date.
  EXPECT_NE(run.out.find("version: Client Packet V1.0.1 "), std::string::npos) << run.out;
  Tree now = ReadTree(dir_);
  Tree was = updated;
  for (Tree* tree : {&now, &was}) {
    for (const char* own : {"ComboError.log", "Luancher.log", "VEQ_Launcher.CFG", "VEQ_Signing.state"}) tree->erase(own);
  }
  EXPECT_EQ(publisher_test::Differences(now, was), std::set<std::string>{});
}

}  // namespace
