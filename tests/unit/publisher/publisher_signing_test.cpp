// Signing keys and signed sites: the files work with the minisign tool both
// ways, a signed site verifies, and a changed byte anywhere fails the check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/signing/signed_comment.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"
#include "tools/publisher/publish.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/signing_key.h"
#include "tools/publisher/site_commands.h"
#include "tools/publisher/site_signing.h"
#include "tools/publisher/verify.h"

namespace {

namespace fs = std::filesystem;
using namespace publisher;
using os::TempFolder;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// The exit status of a shell command, its output dropped.
int Shell(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class SigningTool : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Shell("command -v minisign"), 0) << "the minisign tool is missing: ./run setup installs it";
  }
  TempFolder work_;
};

TEST_F(SigningTool, ASignatureOfThePublisherVerifiesWithMinisign) {
  const std::string base = work_.path() + "operator";
  const logic::PublicKey key = WriteKeyPair(base);
  EXPECT_EQ(fs::status(base + ".key").permissions(), fs::perms(0600));
  EXPECT_EQ(ReadSecretKeyFile(base + ".key").Public().key, key.key);
  EXPECT_THROW(WriteKeyPair(base), PublishError);  // never replaced

  const std::string file = work_.path() + "answer";
  WriteBytes(file, "0\n0\n");
  WriteBytes(file + ".minisig", SignatureFileText(ReadSecretKeyFile(base + ".key"), "0\n0\n", "veq1 file=answer seq=1"));
  EXPECT_EQ(Shell("minisign -Vm " + Quoted(file) + " -p " + Quoted(base + ".pub")), 0);
  // minisign signs with the publisher's secret key file too.
  WriteBytes(file + ".by-tool", "other bytes");
  EXPECT_EQ(Shell("minisign -S -s " + Quoted(base + ".key") + " -m " + Quoted(file + ".by-tool")), 0);
  EXPECT_EQ(Shell("minisign -Vm " + Quoted(file + ".by-tool") + " -p " + Quoted(base + ".pub")), 0);
  // And refuses what no longer matches.
  WriteBytes(file, "0\n1\n");
  EXPECT_NE(Shell("minisign -Vm " + Quoted(file) + " -p " + Quoted(base + ".pub")), 0);
}

TEST_F(SigningTool, ASignatureOfMinisignVerifiesWithTheLogic) {
  const std::string pub = work_.path() + "tool.pub";
  const std::string key = work_.path() + "tool.key";
  ASSERT_EQ(Shell("minisign -G -W -p " + Quoted(pub) + " -s " + Quoted(key)), 0);
  const std::string file = work_.path() + "get-version-info-prod";
  const std::string bytes = "; version info\n0\n10000\n5\nhttps://h/full/fileList_full.txt\nhttps://h/p.png\n";
  WriteBytes(file, bytes);
  const std::string comment = "veq1 file=api/get-version-info-prod seq=3 expires=4000000000";
  ASSERT_EQ(Shell("minisign -S -s " + Quoted(key) + " -m " + Quoted(file) + " -t '" + comment + "'"), 0);
  const std::vector<logic::PublicKey> keys = {ReadPublicKeyFile(pub)};
  std::string error;
  EXPECT_EQ(logic::VerifiedTrustedComment(keys, ReadBytes(file + ".minisig"), bytes, &error).value_or(error), comment);
  EXPECT_FALSE(logic::VerifiedTrustedComment(keys, ReadBytes(file + ".minisig"), bytes + " ", &error));
  // The publisher reads a key made by minisign without a password.
  EXPECT_EQ(ReadSecretKeyFile(key).Public().key, keys[0].key);
}

class SignedSite : public testing::Test {
 protected:
  void SetUp() override {
    WriteKeyPair(work_.path() + "op");
    keys_ = {ReadPublicKeyFile(work_.path() + "op.pub")};
    site_ = InitSite(work_.path() + "site", "https://127.0.0.1:8443");
    fs::create_directories(work_.path() + "v1/data");
    WriteBytes(work_.path() + "v1/game.bin", std::string(5000, 'g'));
    WriteBytes(work_.path() + "v1/data/a.txt", "alpha");
    fs::create_directories(work_.path() + "v2/data");
    WriteBytes(work_.path() + "v2/game.bin", std::string(5000, 'h'));
    WriteBytes(work_.path() + "v2/data/a.txt", "alpha");
  }

  void Publish() {
    const SiteSigner first(site_, work_.path() + "op.key");
    PublishOptions options;
    options.signer = &first;
    PublishFull(site_, work_.path() + "v1", 10000, options);
    first.SignAnswers();
    const SiteSigner second(site_, work_.path() + "op.key");
    EXPECT_EQ(second.Sequence(), first.Sequence() + 1);
    options.signer = &second;
    options.form = PackageForm::Exec;
    PublishUpdate(site_, work_.path() + "v1", work_.path() + "v2", 10001, options);
    second.SignAnswers();
  }

  std::vector<std::string> Problems() { return VerifySite(site_, &keys_).problems; }

  TempFolder work_;
  Site site_;
  std::vector<logic::PublicKey> keys_;
};

TEST_F(SignedSite, VerifiesAndEachChangeFails) {
  Publish();
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  EXPECT_EQ(SiteSequence(site_), 2u);
  for (const char* file : {"full/10000/fileList_full.txt", "full/10000/fileList_full.txt.sums",
                           "updates/10001/fileList.txt.sums.minisig", "api/get-version-info-prod.minisig"})
    EXPECT_TRUE(fs::exists(site_.Path(file))) << file;
  EXPECT_EQ(Shell("minisign -Vm " + Quoted(site_.Path("updates/10001/fileList.txt")) + " -p " +
                  Quoted(work_.path() + "op.pub")),
            0);

  // Without keys the site is what it always was.
  EXPECT_EQ(VerifySite(site_).problems, std::vector<std::string>{});

  const auto expectProblem = [&](const std::string& file, const std::function<void(std::string&)>& change,
                                 const std::string& problem) {
    const std::string path = site_.Path(file);
    const std::string before = ReadBytes(path);
    std::string after = before;
    change(after);
    WriteBytes(path, after);
    const std::vector<std::string> problems = Problems();
    bool seen = false;
    for (const std::string& p : problems) seen = seen || p.find(problem) != std::string::npos;
    EXPECT_TRUE(seen) << file << ": " << testing::PrintToString(problems);
    WriteBytes(path, before);
  };
  const auto lastDigit = [](std::string& text) { text[text.size() - 2] = text[text.size() - 2] == '0' ? '1' : '0'; };
  expectProblem("updates/10001/fileList.txt", lastDigit, "does not match the file");
  expectProblem("updates/10001/fileList.txt", lastDigit, "a list of another release");
  expectProblem("api/kv/dire_command", [](std::string& t) { t += " "; }, "api/kv/dire_command.minisig");
  // A package byte changed with its 8-bit sum kept: only the SHA-256 sees it.
  const std::string package = "updates/10001/VEQ_Update_10001.exe";
  expectProblem(package, [](std::string& t) { ++t[200]; --t[201]; }, "differs from the file's");
  expectProblem("full/10000/fileList_full.txt.sums", [](std::string& t) { t[0] = t[0] == 'a' ? 'b' : 'a'; },
                "fileList_full.txt.sums.minisig");
  // A stripped signature.
  fs::rename(site_.Path("full/10000/fileList_full.txt.minisig"), work_.path() + "kept");
  EXPECT_FALSE(Problems().empty());
  fs::rename(work_.path() + "kept", site_.Path("full/10000/fileList_full.txt.minisig"));
  // Another key's signatures.
  WriteKeyPair(work_.path() + "other");
  const std::vector<logic::PublicKey> other = {ReadPublicKeyFile(work_.path() + "other.pub")};
  EXPECT_FALSE(VerifySite(site_, &other).problems.empty());
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

TEST_F(SignedSite, SigningAnUnsignedSiteSignsItsOldListsAndTheSequenceGrows) {
  PublishFull(site_, work_.path() + "v1", 10000, {});
  EXPECT_FALSE(Problems().empty());
  SiteSigner(site_, work_.path() + "op.key").SignAnswers();
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  SetMaintenance(site_, true);
  EXPECT_FALSE(Problems().empty());
  const SiteSigner again(site_, work_.path() + "op.key");
  EXPECT_EQ(again.Sequence(), 2u);
  again.SignAnswers();
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  std::string error;
  const auto comment = logic::ParseSignedComment(
      logic::ParseSignature(ReadBytes(site_.Path("api/get-version-info-prod.minisig")), &error)->trustedComment, &error);
  ASSERT_TRUE(comment) << error;
  EXPECT_EQ(comment->sequence, 2u);
  EXPECT_EQ(comment->fullListSha256.size(), 64u);
}

TEST_F(SignedSite, AKeyInsideTheSiteOrItsServiceFolderIsRefused) {
  for (const std::string& inside : {site_.Path("op.key"), ServiceFolder(site_.root) + "op.key"}) {
    fs::copy_file(work_.path() + "op.key", inside);
    EXPECT_THROW(SiteSigner(site_, inside), PublishError) << inside;
    fs::remove(inside);
  }
  EXPECT_NO_THROW(SiteSigner(site_, work_.path() + "op.key"));
}

}  // namespace
