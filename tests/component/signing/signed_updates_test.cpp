// Signed updates end to end in one headless window against the test
// service: a signed site installs; every refusal (signature missing, wrong,
// by another key or for another file, rollback, freeze, a list of another
// release, a file whose 8-bit sum matches but whose SHA-256 does not) ends
// the run with the reason and leaves the installation as it was; signatures
// made by the minisign tool are accepted; the loader swaps in only the
// signed launcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "launcher/logic/signing/sha256.h"
#include "launcher/logic/signing/sums_file.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"
#include "tests/support/launcher_fixture.h"
#include "tests/support/test_https_server.h"
#include "tests/support/wait.h"
#include "tools/publisher/signing_key.h"

namespace {

using testing_support::TestHttpsServer;

const std::string kSwitches = "/api/get-kv?k=dire_command";
const std::string kVersionInfo = "/api/get-version-info-prod";
const std::string kServerList = "/api/get-server-list-prod";
const std::string kList = "/updates/10001/fileList.txt";
const std::string kFile = "/updates/10001/a.bin";
const std::string kPromo = "/promo.png";

// Makes a signature file over data with a trusted comment.
using Signer = std::function<std::string(const std::string& data, const std::string& comment)>;

// What one publication of the test site holds, before it is served.
struct Site {
  uint64_t sequence = 5;
  int64_t expires = std::time(nullptr) + 86400;
  std::string file = std::string(1000, 'a') + "b";  // the update's one file
  std::string servedFile;                            // served instead of `file` when set
  std::string listSha256;                            // named in the version info instead of the list's
  std::string versionInfoFileField;                  // file= of the version info's signature instead of its own
  bool versionInfoSigned = true;
  bool versionInfoChanged = false;                   // changed after signing
};

std::string Checksum(const std::string& bytes) {
  unsigned sum = 0;
  for (unsigned char c : bytes) sum += c;
  char text[8];
  std::snprintf(text, sizeof text, "%02x", sum % 256);
  return text;
}

class SignedUpdatesTest : public LauncherTest {
 protected:
  SignedUpdatesTest() : key_(publisher::GenerateSecretKey()), otherKey_(publisher::GenerateSecretKey()) {
    WriteFile("api_url.txt", server_.Url(kVersionInfo) + "\r\n" + server_.Url(kServerList) + "\r\n" +
                                 server_.Url("/api/get-kv?k=") + "\r\n");
    WriteFile("Version.txt", "10000");
    WriteFile("game.dat", "the installed game");
    Options().headless = true;
    Options().stepTries = 2;
    Options().signingKeys = {key_.Public()};
    signer_ = SignerFor(key_);
  }

  Signer SignerFor(const publisher::SecretKey& key) {
    return [key](const std::string& data, const std::string& comment) {
      return publisher::SignatureFileText(key, data, comment);
    };
  }

  void Serve(const std::string& route, const std::string& bytes) { server_.ServeText(route, bytes); }
  void ServeSigned(const std::string& route, const std::string& bytes, const std::string& comment,
                   const Signer& signer) {
    Serve(route, bytes);
    // A key's signature lies beside the key's file, as the site has it.
    Serve(route == kSwitches ? "/api/kv/dire_command.minisig" : route + ".minisig", signer(bytes, comment));
  }

  void Publish(const Site& site) { Publish(site, signer_); }
  void Publish(const Site& site, const Signer& signer) {
    const std::string seq = " seq=" + std::to_string(site.sequence);
    ServeSigned(kSwitches, "maintain=0\r\n", "veq1 file=api/kv/dire_command" + seq, signer);
    ServeSigned(kServerList, "0,First,10.1.2.3:7000,5\r\n", "veq1 file=api/get-server-list-prod" + seq, signer);
    const std::string list = "1\r\ndata\\a.bin," + server_.Url(kFile) + "," + std::to_string(site.file.size()) + "," +
                             Checksum(site.file) + "\r\n";
    ServeSigned(kList, list, "veq1 file=updates/10001/fileList.txt" + seq, signer);
    const std::string sums = logic::SumsText(
        {{logic::Sha256Hex(site.file), static_cast<int64_t>(site.file.size()), "data\\a.bin"}});
    ServeSigned(kList + ".sums", sums, "veq1 file=updates/10001/fileList.txt.sums" + seq, signer);
    server_.ServeBytes(kFile, site.servedFile.empty() ? site.file : site.servedFile);

    const std::string info = "1\r\n10000\r\n1024\r\n" + server_.Url("/full/fileList_full.txt") + "\r\n" +
                             server_.Url(kPromo) + "\r\nupdate,10001," + server_.Url(kList) + ",0,1024\r\n";
    const std::string listSha = site.listSha256.empty() ? logic::Sha256Hex(list) : site.listSha256;
    const std::string fileField =
        site.versionInfoFileField.empty() ? "api/get-version-info-prod" : site.versionInfoFileField;
    const std::string comment = "veq1 file=" + fileField + seq + " expires=" + std::to_string(site.expires) +
                                " update=10001:" + listSha;
    if (site.versionInfoSigned) {
      ServeSigned(kVersionInfo, info, comment, signer);
    } else {
      Serve(kVersionInfo, info);
    }
    if (site.versionInfoChanged) Serve(kVersionInfo, info + "update,10002," + server_.Url(kList) + ",0,1024\r\n");
  }

  // Runs the headless window until it closes.
  TForm2& RunToTheEnd() {
    TForm2& f = Form();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!f.Closed() && std::chrono::steady_clock::now() < deadline) {
      Loop().ProcessMessages();
      if (f.walk.downloadIdle) {
        Advance(1000);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_TRUE(f.Closed()) << "the run did not end";
    return f;
  }

  // The old installation is as it was.
  void ExpectOldInstallation() {
    EXPECT_EQ(ReadFile("Version.txt"), "10000");
    EXPECT_EQ(ReadFile("game.dat"), "the installed game");
  }

  TestHttpsServer server_;
  publisher::SecretKey key_;
  publisher::SecretKey otherKey_;
  Signer signer_;
};

TEST_F(SignedUpdatesTest, ASignedSiteInstallsAndItsSequenceIsKept) {
  Site site;
  Publish(site);
  TForm2& f = RunToTheEnd();
  EXPECT_FALSE(f.ClosedByError()) << StdErr();
  EXPECT_EQ(ReadFile("Version.txt"), "10001");
  EXPECT_EQ(ReadFile("VEQ_Signing.state"),
            "; written by the launcher: signed updates were accepted here\nsigned=1\nseq=5\nswitch_seq=5\n"
            "server_seq=5\n");
  EXPECT_EQ(server_.RequestCount(kList + ".sums.minisig"), 1u);
  EXPECT_EQ(ReadFile("ComboError.log").find("Updates are not signed"), std::string::npos);
}

// An earlier launcher's state file holds only the version info's sequence:
// read as it is, and the lists' sequences are added to it.
TEST_F(SignedUpdatesTest, AStateFileOfAnEarlierLauncherIsKeptAndExtended) {
  WriteFile("VEQ_Signing.state", "signed=1\nseq=4\n");
  Site site;
  Publish(site);
  TForm2& f = RunToTheEnd();
  EXPECT_FALSE(f.ClosedByError()) << StdErr();
  EXPECT_EQ(ReadFile("Version.txt"), "10001");
  EXPECT_NE(ReadFile("VEQ_Signing.state").find("\nseq=5\nswitch_seq=5\nserver_seq=5\n"), std::string::npos)
      << ReadFile("VEQ_Signing.state");
}

// The pinned key announced the next one; the site signed by the next key
// installs, and the launcher keeps the key.
TEST_F(SignedUpdatesTest, ASiteSignedByTheAnnouncedNextKeyIsAccepted) {
  const std::string next = publisher::PublicKeyFileText(otherKey_.Public());
  ServeSigned("/api/next-key.pub", next, "veq1 file=api/next-key.pub seq=5", signer_);
  signer_ = SignerFor(otherKey_);
  Site site;
  Publish(site);
  TForm2& f = RunToTheEnd();
  EXPECT_FALSE(f.ClosedByError()) << StdErr();
  EXPECT_EQ(ReadFile("Version.txt"), "10001");
  EXPECT_NE(ReadFile("VEQ_Signing.state").find("\nnext_key=" + logic::PublicKeyLine(otherKey_.Public()) + "\n"),
            std::string::npos)
      << ReadFile("VEQ_Signing.state");
  EXPECT_EQ(server_.RequestCount("/api/next-key.pub"), 1u);
}

struct Refusal {
  const char* name;
  std::function<void(Site&, SignedUpdatesTest&)> attack;
  std::string said;  // on standard error, after "Updates cannot be verified: "
};

class SignedRefusalTest : public SignedUpdatesTest, public ::testing::WithParamInterface<Refusal> {
 public:
  void SignWithOtherKey() { signer_ = SignerFor(otherKey_); }
  void AnnounceOtherKeyByItself() {
    SignWithOtherKey();
    ServeSigned("/api/next-key.pub", publisher::PublicKeyFileText(otherKey_.Public()),
                "veq1 file=api/next-key.pub seq=5", signer_);
  }
  void RecordState(const std::string& text) { WriteFile("VEQ_Signing.state", text); }
};

TEST_P(SignedRefusalTest, IsRefusedAndTheOldInstallationStays) {
  Site site;
  GetParam().attack(site, *this);
  Publish(site);
  const std::string stateBefore = Exists("VEQ_Signing.state") ? ReadFile("VEQ_Signing.state") : "";
  TForm2& f = RunToTheEnd();
  EXPECT_TRUE(f.ClosedByError());
  ExpectOldInstallation();
  const std::string err = StdErr();
  EXPECT_NE(err.find("Updates cannot be verified: "), std::string::npos) << err;
  EXPECT_NE(err.find(GetParam().said), std::string::npos) << err;
  EXPECT_FALSE(Exists("data/a.bin"));
  // Nothing refused moves the recorded sequence.
  if (!stateBefore.empty()) {
    EXPECT_EQ(ReadFile("VEQ_Signing.state"), stateBefore);
  }
  // While it cannot verify, the installed game stays playable.
  EXPECT_TRUE(f.gameReady);
  EXPECT_EQ(f.playButtonState, logic::PLAY_BUTTON_START);
  // Counted and asked again as failed service requests, up to the restart.
  EXPECT_EQ(f.serviceErrorCount, 4);
  EXPECT_NE(err.find("the update service failed 4 times; last: Updates cannot be verified: "), std::string::npos)
      << err;
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedRefusalTest,
    ::testing::Values(
        Refusal{"MissingSignature", [](Site& s, SignedUpdatesTest&) { s.versionInfoSigned = false; },
                "no signature: cannot fetch"},
        Refusal{"ChangedAfterSigning", [](Site& s, SignedUpdatesTest&) { s.versionInfoChanged = true; },
                "the signature does not match the file"},
        Refusal{"OtherKey", [](Site&, SignedUpdatesTest& t) { static_cast<SignedRefusalTest&>(t).SignWithOtherKey(); },
                "which is not a trusted key"},
        // The new key announces itself: only a pinned key may announce one.
        Refusal{"SelfAnnouncedKey",
                [](Site&, SignedUpdatesTest& t) { static_cast<SignedRefusalTest&>(t).AnnounceOtherKeyByItself(); },
                "which is not a trusted key; api/next-key.pub: "},
        Refusal{"SignatureOfAnotherFile",
                [](Site& s, SignedUpdatesTest&) { s.versionInfoFileField = "api/get-server-list-prod"; },
                "the signature belongs to api/get-server-list-prod"},
        // The switch list, asked first, is accepted at its own sequence.
        Refusal{"Rollback",
                [](Site&, SignedUpdatesTest& t) {
                  static_cast<SignedRefusalTest&>(t).RecordState("signed=1\nseq=9\nswitch_seq=5\n");
                },
                "sequence number 5, older than 9 already accepted (rollback refused)"},
        Refusal{"SwitchListRollback",
                [](Site&, SignedUpdatesTest& t) {
                  static_cast<SignedRefusalTest&>(t).RecordState("signed=1\nseq=5\nswitch_seq=6\n");
                },
                "the switch list has sequence number 5, older than 6 already accepted (rollback refused)"},
        Refusal{"ServerListRollback",
                [](Site&, SignedUpdatesTest& t) {
                  static_cast<SignedRefusalTest&>(t).RecordState("signed=1\nseq=5\nswitch_seq=5\nserver_seq=8\n");
                },
                "the server list has sequence number 5, older than 8 already accepted (rollback refused)"},
        Refusal{"Freeze", [](Site& s, SignedUpdatesTest&) { s.expires = std::time(nullptr) - 3600; },
                "(refused as a freeze)"},
        Refusal{"ListOfAnotherRelease",
                [](Site& s, SignedUpdatesTest&) { s.listSha256 = logic::Sha256Hex(std::string("another list")); },
                "(a list of another release)"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A file changed on the server with its size and 8-bit sum kept: fetched
// again within the tries, never put in place.
TEST_F(SignedUpdatesTest, AFileWhoseByteSumMatchesButNotItsSha256IsNeverInstalled) {
  Site site;
  site.servedFile = site.file;
  std::swap(site.servedFile[0], site.servedFile[1000]);
  ASSERT_EQ(Checksum(site.servedFile), Checksum(site.file));
  Publish(site);
  TForm2& f = RunToTheEnd();
  EXPECT_TRUE(f.ClosedByError());
  ExpectOldInstallation();
  EXPECT_FALSE(Exists("data/a.bin"));
  EXPECT_EQ(StdErr(), "VEQ_KAJ_Launcher.exe: the download of data\\a.bin failed 2 times; last: the file does not "
                      "match its signed SHA-256\n");
  size_t gets = 0;
  for (const auto& r : server_.Requests()) gets += r.path == kFile && r.method == "GET";
  EXPECT_EQ(gets, 2u);
}

TEST_F(SignedUpdatesTest, AfterASignedAnswerWasAcceptedSignaturesStayRequiredWithoutAKey) {
  Options().signingKeys.clear();
  WriteFile("VEQ_Signing.state", "signed=1\nseq=5\n");
  Site site;
  site.versionInfoSigned = false;  // the signatures stripped as well
  Publish(site);
  TForm2& f = RunToTheEnd();
  EXPECT_TRUE(f.ClosedByError());
  ExpectOldInstallation();
  EXPECT_NE(StdErr().find("Updates cannot be verified: signed updates were accepted here before, but no key is "
                          "pinned (signing_keys)"),
            std::string::npos)
      << StdErr();
}

TEST_F(SignedUpdatesTest, WithoutAKeyUpdatesInstallAsBeforeAndTheLogSaysTheyAreNotSigned) {
  Options().signingKeys.clear();
  Site site;
  site.versionInfoSigned = false;
  Publish(site);
  TForm2& f = RunToTheEnd();
  EXPECT_FALSE(f.ClosedByError()) << StdErr();
  EXPECT_EQ(ReadFile("Version.txt"), "10001");
  EXPECT_FALSE(Exists("VEQ_Signing.state"));
  EXPECT_EQ(server_.RequestCount(kVersionInfo + ".minisig"), 0u);
  const std::string log = ReadFile("ComboError.log");
  EXPECT_NE(log.find("Updates are not signed: no key is pinned (signing_keys), so they are not verified"),
            std::string::npos)
      << log;
}

// A file already on disk whose size and 8-bit sum are the listed ones but
// whose bytes are not the signed ones is fetched again.
TEST_F(SignedUpdatesTest, AFileOnDiskThatIsNotTheSignedOneIsFetchedAgain) {
  Site site;
  Publish(site);
  std::string planted = site.file;
  std::swap(planted[0], planted[1000]);
  WriteFile("data/a.bin", planted);
  TForm2& f = RunToTheEnd();
  EXPECT_FALSE(f.ClosedByError()) << StdErr();
  EXPECT_EQ(ReadFile("Version.txt"), "10001");
  EXPECT_EQ(server_.RequestCount(kFile) >= 1, true);
  EXPECT_NE(ReadFile("ComboError.log").find("data\\a.bin: the file on disk does not match its signed SHA-256"),
            std::string::npos);
}

// Keys and signatures of the minisign tool.
TEST_F(SignedUpdatesTest, ASiteSignedByTheMinisignToolIsAccepted) {
  if (std::system("minisign -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "no minisign tool";
  os::TempFolder tool;
  const std::string pub = tool.path() + "k.pub";
  const std::string sec = tool.path() + "k.key";
  ASSERT_EQ(std::system(("minisign -G -W -p '" + pub + "' -s '" + sec + "' > /dev/null").c_str()), 0);
  std::string pubText;
  {
    std::ifstream in(pub);
    std::getline(in, pubText);
    std::getline(in, pubText);
  }
  std::string error;
  const auto keys = logic::ParseKeyList(pubText, &error);
  ASSERT_TRUE(keys) << error;
  Options().signingKeys = *keys;
  int n = 0;
  const Signer minisign = [&](const std::string& data, const std::string& comment) {
    const std::string file = tool.path() + "f" + std::to_string(n++);
    testing_support::WriteBytes(file, data);
    const std::string command =
        "minisign -S -s '" + sec + "' -m '" + file + "' -t '" + comment + "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return testing_support::ReadBytes(file + ".minisig");
  };
  Publish(Site{}, minisign);
  TForm2& f = RunToTheEnd();
  EXPECT_FALSE(f.ClosedByError()) << StdErr();
  EXPECT_EQ(ReadFile("Version.txt"), "10001");
}

// The loader swaps in a new launcher only when its SHA-256 is the signed
// one the launcher recorded.
class SignedLoaderTest : public LauncherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SignedLoaderTest, SwapsInOnlyTheSignedLauncher) {
  const bool signedCopy = GetParam();
  std::filesystem::copy_file(VEQ_LOADER_EXE, Path("VEQ_Loader.exe"));
  const std::string oldLauncher = "#!/bin/sh\necho old > \"$(dirname \"$0\")/launcher-ran.txt\"\n";
  WriteFile("VEQ_KAJ_Launcher.exe", oldLauncher);
  ASSERT_EQ(::chmod(Path("VEQ_KAJ_Launcher.exe").c_str(), 0755), 0);
  const std::string newLauncher = "#!/bin/sh\necho new > \"$(dirname \"$0\")/launcher-ran.txt\"\n";
  WriteFile("LoadUpdate/VEQ_KAJ_Launcher.exe", newLauncher);
  const std::string recorded = logic::Sha256Hex(signedCopy ? newLauncher : std::string("the signed launcher"));
  WriteFile("VEQ_Signing.state", "signed=1\nseq=3\nlauncher_sha256=" + recorded + "\n");
  WriteFile("Version.txt", "10000");

  TForm2& f = Form();
  f.onStartTimer.SetEnabled(false);
  f.RestartThroughLoader();
  ASSERT_TRUE(testing_support::WaitFor([&] { return Exists("launcher-ran.txt"); }, 10000));
  EXPECT_EQ(ReadFile("launcher-ran.txt"), signedCopy ? "new\n" : "old\n");
  EXPECT_EQ(ReadFile("VEQ_KAJ_Launcher.exe"), signedCopy ? newLauncher : oldLauncher);
  EXPECT_FALSE(Exists("LoadUpdate/VEQ_KAJ_Launcher.exe"));
  EXPECT_EQ(ReadFile("Version.txt"), "10000");
}

INSTANTIATE_TEST_SUITE_P(Copies, SignedLoaderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Signed" : "NotSigned");
                         });

}  // namespace
