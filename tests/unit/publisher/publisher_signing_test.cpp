// Signing keys and signed sites: the files work with the minisign tool both
// ways, a signed site verifies, and a changed byte anywhere fails the check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/logic/signing/key_rotation.h"
#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/signing/sha256.h"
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
  // Input comes from /dev/null, so a tool that asks for a password meets the end of input instead
  // of waiting for someone to type.
  const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  // -1 covers a command ended by a signal and a shell that could not be started; no normal exit
  // status has that value.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps spaces and other special characters of a path from the shell. The path itself must not
// contain a single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class SigningTool : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running, so a missing tool gives this one
  // message instead of a failure at each command.
  void SetUp() override {
    ASSERT_EQ(Shell("command -v minisign"), 0) << "the minisign tool is missing: ./run setup installs it";
  }
  TempFolder work_;
};

TEST_F(SigningTool, ASignatureOfThePublisherVerifiesWithMinisign) {
  const std::string base = work_.path() + "operator";
  // Writes base.key and base.pub and returns the public half, which the key read back from the
  // secret file has to match below.
  const logic::PublicKey key = WriteKeyPair(base);
  // Only the owner may read or write the secret key.
  EXPECT_EQ(fs::status(base + ".key").permissions(), fs::perms(0600));
  EXPECT_EQ(ReadSecretKeyFile(base + ".key").Public().key, key.key);
  EXPECT_THROW(WriteKeyPair(base), PublishError);  // never replaced

  const std::string file = work_.path() + "answer";
  WriteBytes(file, "0\n0\n");
  // The signature covers the bytes passed in, not the file, so both must be given the same text.
  // It is stored under the file's name plus ".minisig", where minisign looks for it by default.
  WriteBytes(file + ".minisig", SignatureFileText(ReadSecretKeyFile(base + ".key"), "0\n0\n", "veq1 file=answer seq=1"));
  EXPECT_EQ(Shell("minisign -Vm " + Quoted(file) + " -p " + Quoted(base + ".pub")), 0);
  // minisign signs with the publisher's secret key file too.
  WriteBytes(file + ".by-tool", "other bytes");
  EXPECT_EQ(Shell("minisign -S -s " + Quoted(base + ".key") + " -m " + Quoted(file + ".by-tool")), 0);
  EXPECT_EQ(Shell("minisign -Vm " + Quoted(file + ".by-tool") + " -p " + Quoted(base + ".pub")), 0);
  // And refuses what no longer matches.
  WriteBytes(file, "0\n1\n");
  // One digit has changed while the signature is still the one for the old bytes.
  EXPECT_NE(Shell("minisign -Vm " + Quoted(file) + " -p " + Quoted(base + ".pub")), 0);
}

TEST_F(SigningTool, ASignatureOfMinisignVerifiesWithTheLogic) {
  const std::string pub = work_.path() + "tool.pub";
  const std::string key = work_.path() + "tool.key";
  // -W makes a key without a password, which the tool can then use without asking.
  ASSERT_EQ(Shell("minisign -G -W -p " + Quoted(pub) + " -s " + Quoted(key)), 0);
  const std::string file = work_.path() + "get-version-info-prod";
  const std::string bytes = "; version info\n0\n10000\n5\nhttps://h/full/fileList_full.txt\nhttps://h/p.png\n";
  WriteBytes(file, bytes);
  const std::string comment = "veq1 file=api/get-version-info-prod seq=3 expires=4000000000";
  // -t sets the trusted comment. It is covered by the signature as well, so it can carry the file
  // name and the sequence number.
  ASSERT_EQ(Shell("minisign -S -s " + Quoted(key) + " -m " + Quoted(file) + " -t '" + comment + "'"), 0);
  const std::vector<logic::PublicKey> keys = {ReadPublicKeyFile(pub)};
  std::string error;
  // On failure the reason takes the comment's place in the comparison, so the test output shows
  // why it was refused.
  EXPECT_EQ(logic::VerifiedTrustedComment(keys, ReadBytes(file + ".minisig"), bytes, &error).value_or(error), comment);
  // A single added space is enough to fail.
  EXPECT_FALSE(logic::VerifiedTrustedComment(keys, ReadBytes(file + ".minisig"), bytes + " ", &error));
  // The publisher reads a key made by minisign without a password.
  EXPECT_EQ(ReadSecretKeyFile(key).Public().key, keys[0].key);
}

// A site with its operator key and two versions of a game. Only game.bin differs between v1 and
// v2, at equal size, so an update has exactly one file to carry. The key lies beside the site
// folder, because a signer refuses one inside it.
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

  // Publishes a signed full release and then a signed update. A signer has its sequence number
  // from the moment it is built, so the second one is created only after the first has signed its
  // answers; otherwise both would have the same number. Publishing comes before SignAnswers each
  // time, as the answers have to be final when they are signed.
  void Publish() {
    const SiteSigner first(site_, work_.path() + "op.key");
    PublishOptions options;
    // The options hold only a pointer, so the signer has to live until the publishing is done.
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

  // Verifies with the operator's key. An empty list means the site is in order.
  std::vector<std::string> Problems() { return VerifySite(site_, &keys_).problems; }

  TempFolder work_;
  Site site_;
  std::vector<logic::PublicKey> keys_;
};

TEST_F(SignedSite, VerifiesAndEachChangeFails) {
  Publish();
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  // One number for each signing: 1 for the full release and 2 for the update.
  EXPECT_EQ(SiteSequence(site_), 2u);
  for (const char* file : {"full/10000/fileList_full.txt", "full/10000/fileList_full.txt.sums",
                           "updates/10001/fileList.txt.sums.minisig", "api/get-version-info-prod.minisig"})
    EXPECT_TRUE(fs::exists(site_.Path(file))) << file;
  // The list's signature is an ordinary one that the plain tool accepts without any code of the
  // launcher.
  EXPECT_EQ(Shell("minisign -Vm " + Quoted(site_.Path("updates/10001/fileList.txt")) + " -p " +
                  Quoted(work_.path() + "op.pub")),
            0);

  // Without keys the site is what it always was.
  EXPECT_EQ(VerifySite(site_).problems, std::vector<std::string>{});

  // Changes one file, looks for the expected problem and puts the old bytes back, so each change
  // is judged alone. Other problems may appear beside the expected one, since one byte can break
  // several checks.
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
  // The character before the closing line feed is the last digit of a checksum. '0' becomes '1'
  // and anything else becomes '0', so the text differs in every case and keeps its form.
  const auto lastDigit = [](std::string& text) { text[text.size() - 2] = text[text.size() - 2] == '0' ? '1' : '0'; };
  expectProblem("updates/10001/fileList.txt", lastDigit, "does not match the file");
  // The same change is also noticed from outside the list: it is no longer the list the release
  // was announced with.
  expectProblem("updates/10001/fileList.txt", lastDigit, "a list of another release");
  expectProblem("api/kv/dire_command", [](std::string& t) { t += " "; }, "api/kv/dire_command.minisig");
  // A package byte changed with its 8-bit sum kept: only the SHA-256 sees it.
  const std::string package = "updates/10001/VEQ_Update_10001.exe";
  // One byte goes up by one and its neighbour down by one. Even when one of them wraps around, the
  // sum modulo 256 stays as it was.
  expectProblem(package, [](std::string& t) { ++t[200]; --t[201]; }, "differs from the file's");
  // Swaps the first hex digit for another hex digit, so the file still reads well and only its
  // signature can object.
  expectProblem("full/10000/fileList_full.txt.sums", [](std::string& t) { t[0] = t[0] == 'a' ? 'b' : 'a'; },
                "fileList_full.txt.sums.minisig");
  // A stripped signature.
  fs::rename(site_.Path("full/10000/fileList_full.txt.minisig"), work_.path() + "kept");
  EXPECT_FALSE(Problems().empty());
  fs::rename(work_.path() + "kept", site_.Path("full/10000/fileList_full.txt.minisig"));
  // Another key's signatures.
  WriteKeyPair(work_.path() + "other");
  const std::vector<logic::PublicKey> other = {ReadPublicKeyFile(work_.path() + "other.pub")};
  // The signatures are sound, but the key that made them is not among those given.
  EXPECT_FALSE(VerifySite(site_, &other).problems.empty());
  // Clean again at the end, which shows that each change above was undone and that none of the
  // failures came from an earlier one.
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

// A new launcher travels inside the update's package, under no name of the
// list; its sums line is what the launcher records for the loader's check.
TEST_F(SignedSite, ANewLauncherInAPackageHasItsSignedSumsLine) {
  const std::string launcher = work_.path() + "new-launcher";
  // 3000 + 3 = 3003 bytes, the size that the expected line below names.
  WriteBytes(launcher, std::string(3000, 'L') + "new");
  // A sums line is the SHA-256 in hex, two spaces, the size, two spaces and the path as the
  // launcher writes it, with a backslash.
  const std::string wanted = logic::Sha256Hex(ReadBytes(launcher)) + "  3003  LoadUpdate\\VEQ_KAJ_Launcher.exe\n";
  const std::string sums = "updates/10001/fileList.txt.sums";
  for (const PackageForm form : {PackageForm::Exec, PackageForm::Restore}) {
    SCOPED_TRACE(form == PackageForm::Exec ? "exec" : "restore");
    // The site and its service folder go together, since state kept beside the site would
    // otherwise reach the next round. Each form starts from a new site at sequence 1.
    fs::remove_all(site_.root);
    fs::remove_all(ServiceFolder(site_.root));
    site_ = InitSite(work_.path() + "site", "https://127.0.0.1:8443");
    PublishOptions options;
    const SiteSigner first(site_, work_.path() + "op.key");
    options.signer = &first;
    PublishFull(site_, work_.path() + "v1", 10000, options);
    first.SignAnswers();
    const SiteSigner second(site_, work_.path() + "op.key");
    options.signer = &second;
    options.form = form;
    options.launcherFile = launcher;
    PublishUpdate(site_, work_.path() + "v1", work_.path() + "v2", 10001, options);
    second.SignAnswers();
    const std::string text = ReadBytes(site_.Path(sums));
    // The launcher's line comes last in the sums file. The checks below rely on this when they cut
    // it off at the end.
    EXPECT_TRUE(text.ends_with(wanted)) << text;
    EXPECT_EQ(Problems(), std::vector<std::string>{});

    // Signed again from the site alone (a new signature of the list), the
    // line is found in the package again.
    fs::remove(site_.Path("updates/10001/fileList.txt.minisig"));
    SiteSigner(site_, work_.path() + "op.key").SignAnswers();
    // The sums must be identical byte for byte, although the launcher's own file was not named
    // this time.
    EXPECT_EQ(ReadBytes(site_.Path(sums)), text);
    EXPECT_EQ(Problems(), std::vector<std::string>{});

    // Sums signed without the line, or with another launcher's, are reported.
    const SecretKey key = ReadSecretKeyFile(work_.path() + "op.key");
    // Three signers have worked on this site by now, so 3 is its current sequence number.
    const std::string comment = "veq1 file=" + sums + " seq=3";
    const auto expectProblem = [&](const std::string& changed, const std::string& problem) {
      WriteBytes(site_.Path(sums), changed);
      WriteBytes(site_.Path(sums + ".minisig"), SignatureFileText(key, changed, comment));
      const std::vector<std::string> problems = Problems();
      EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                              [&](const std::string& p) { return p.find(problem) != std::string::npos; }))
          << testing::PrintToString(problems);
    };
    // Everything before the launcher's line, cut by the known length of that line.
    const std::string without = text.substr(0, text.size() - wanted.size());
    expectProblem(without, "the sums file has no line for it");
    // Keeps the line's size and path and replaces only its first 64 characters, the hex digits of
    // the hash.
    expectProblem(without + std::string(64, 'a') + wanted.substr(64), "differs from the package's launcher");
    WriteBytes(site_.Path(sums), text);
    WriteBytes(site_.Path(sums + ".minisig"), SignatureFileText(key, text, comment));
    // With the true text back, signed in the same way, the site passes. So the problems above came
    // from the content and not from signing by hand.
    EXPECT_EQ(Problems(), std::vector<std::string>{});
  }
}

TEST_F(SignedSite, SigningAnUnsignedSiteSignsItsOldListsAndTheSequenceGrows) {
  // No signer in the options, so the release is published without signatures and fails a check
  // that asks for them.
  PublishFull(site_, work_.path() + "v1", 10000, {});
  EXPECT_FALSE(Problems().empty());
  // A signer also covers lists that were published before it existed, not just new ones.
  SiteSigner(site_, work_.path() + "op.key").SignAnswers();
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  // Changes an answer after it was signed; the old signature no longer fits until the site is
  // signed again.
  SetMaintenance(site_, true);
  EXPECT_FALSE(Problems().empty());
  const SiteSigner again(site_, work_.path() + "op.key");
  // The first signing used 1. The maintenance switch alone does not count, so the next signer has
  // 2.
  EXPECT_EQ(again.Sequence(), 2u);
  again.SignAnswers();
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  std::string error;
  const auto comment = logic::ParseSignedComment(
      logic::ParseSignature(ReadBytes(site_.Path("api/get-version-info-prod.minisig")), &error)->trustedComment, &error);
  ASSERT_TRUE(comment) << error;
  EXPECT_EQ(comment->sequence, 2u);
  // The version info's comment carries the SHA-256 of the full list, 32 bytes as 64 hex digits.
  // That ties the list to this answer.
  EXPECT_EQ(comment->fullListSha256.size(), 64u);
}

TEST_F(SignedSite, AKeyInsideTheSiteOrItsServiceFolderIsRefused) {
  // The key is the same in both places and is removed before the next round, so only its location
  // can cause the refusal. The last check accepts that very key from outside.
  for (const std::string& inside : {site_.Path("op.key"), ServiceFolder(site_.root) + "op.key"}) {
    fs::copy_file(work_.path() + "op.key", inside);
    EXPECT_THROW(SiteSigner(site_, inside), PublishError) << inside;
    fs::remove(inside);
  }
  EXPECT_NO_THROW(SiteSigner(site_, work_.path() + "op.key"));
}

TEST(KeyAnnouncements, OnlyAWellFormedAnnouncementByAPinnedKeyIsTrusted) {
  // Three roles: the key the launcher already trusts, the one being announced, and one it does not
  // know.
  const SecretKey pinned = GenerateSecretKey();
  const SecretKey next = GenerateSecretKey();
  const SecretKey stranger = GenerateSecretKey();
  const std::vector<logic::PublicKey> keys = {pinned.Public()};
  const std::string announcement = PublicKeyFileText(next.Public());
  const std::string comment = "veq1 file=api/next-key.pub seq=7";

  const logic::AnnouncementDecision good =
      logic::JudgeKeyAnnouncement(keys, announcement, SignatureFileText(pinned, announcement, comment));
  // Fatal, because the next line dereferences the key, which is present only in a trusted
  // decision.
  ASSERT_EQ(good.verdict, logic::AnnouncementVerdict::Trusted) << good.reason;
  EXPECT_EQ(good.key->key, next.Public().key);
  EXPECT_EQ(good.signer, pinned.keyId);
  EXPECT_EQ(good.sequence, 7u);
  // The base64 line alone is a key as well.
  const std::string line = logic::PublicKeyLine(next.Public());
  EXPECT_EQ(logic::JudgeKeyAnnouncement(keys, line, SignatureFileText(pinned, line, comment)).verdict,
            logic::AnnouncementVerdict::Trusted);

  // One refusal: the announced text, its signature, the expected verdict with a piece of its
  // reason, and the keys the launcher has pinned.
  struct Case {
    const char* what;
    std::string announcement;
    std::string signature;
    logic::AnnouncementVerdict verdict;
    const char* reason;
    std::vector<logic::PublicKey> pins;
  };
  const std::string signedByPinned = SignatureFileText(pinned, announcement, comment);
  // Only the number in the signature file is edited, nothing is signed again. The file's bytes
  // still match, so the signature over the comment has to catch it.
  std::string otherComment = signedByPinned;
  otherComment.replace(otherComment.find("seq=7"), 5, "seq=8");
  const std::string selfAnnouncement = PublicKeyFileText(pinned.Public());
  // A key with the next key's bytes under the pinned key's id. Two different keys with one id
  // could not be told apart when a signature names its signer.
  const std::string twin = [&] {
    logic::PublicKey sameId = next.Public();
    sameId.keyId = pinned.keyId;
    return PublicKeyFileText(sameId);
  }();
  // The verdict tells how far a check got. Unsigned means that no pinned key vouches for the
  // bytes, WrongFile that the signature is good but its comment does not fit this file, and
  // Malformed that a properly signed text holds no acceptable key. In the last case the stranger
  // is pinned as well, so its signature passes and the clash of ids is what gets judged.
  const std::vector<Case> cases = {
      {"by a key not pinned", announcement, SignatureFileText(stranger, announcement, comment),
       logic::AnnouncementVerdict::Unsigned, "not a trusted key", keys},
      {"changed after signing", PublicKeyFileText(stranger.Public()), signedByPinned,
       logic::AnnouncementVerdict::Unsigned, "does not match", keys},
      {"its trusted comment changed", announcement, otherComment, logic::AnnouncementVerdict::Unsigned,
       "trusted comment was changed", keys},
      {"no signature file", announcement, "not a signature\n", logic::AnnouncementVerdict::Unsigned,
       "malformed signature", keys},
      {"signed for another file", announcement,
       SignatureFileText(pinned, announcement, "veq1 file=api/kv/dire_command seq=7"),
       logic::AnnouncementVerdict::WrongFile, "signed for api/kv/dire_command", keys},
      {"a comment of another form", announcement, SignatureFileText(pinned, announcement, "next key"),
       logic::AnnouncementVerdict::WrongFile, "trusted comment", keys},
      {"not a key", "hello\n", SignatureFileText(pinned, "hello\n", comment), logic::AnnouncementVerdict::Malformed,
       "base64", keys},
      {"its own signer", selfAnnouncement, SignatureFileText(pinned, selfAnnouncement, comment),
       logic::AnnouncementVerdict::Malformed, "that signed it", keys},
      {"a pinned key's id with other bytes", twin, SignatureFileText(stranger, twin, comment),
       logic::AnnouncementVerdict::Malformed, "other bytes", {pinned.Public(), stranger.Public()}},
  };
  for (const Case& c : cases) {
    const logic::AnnouncementDecision decision = logic::JudgeKeyAnnouncement(c.pins, c.announcement, c.signature);
    EXPECT_EQ(decision.verdict, c.verdict) << c.what << ": " << decision.reason;
    EXPECT_NE(decision.reason.find(c.reason), std::string::npos) << c.what << ": " << decision.reason;
    // A refused announcement must never hand out a key, whatever the reason.
    EXPECT_FALSE(decision.key) << c.what;
  }
}

TEST_F(SignedSite, ARotationAnnouncesTheNextKeyAndOnlyThenSignsWithIt) {
  Publish();
  const std::string next = work_.path() + "next";
  WriteKeyPair(next);
  const logic::PublicKey nextKey = ReadPublicKeyFile(next + ".pub");
  // Signing with a key the launchers do not know is refused until it is announced.
  EXPECT_THROW(SiteSigner(site_, next + ".key"), PublishError);
  {
    const SiteSigner old(site_, work_.path() + "op.key");
    // Announcing the key that signs would lead nowhere, so it is refused before anything changes.
    EXPECT_THROW(old.AnnounceKey(old.PublicKey()), PublishError);
    // The announcement is written first and the answers are signed after it, so both belong to the
    // same step, number 3.
    old.AnnounceKey(nextKey);
    old.SignAnswers();
  }
  EXPECT_EQ(SiteSequence(site_), 3u);
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  const std::string announcement = site_.Path("api/next-key.pub");
  // The old key signs the announcement, as it is the only one the launchers know at this point.
  EXPECT_EQ(Shell("minisign -Vm " + Quoted(announcement) + " -p " + Quoted(work_.path() + "op.pub")), 0);

  // The same key that was refused above is accepted now, because its announcement is on the site.
  SiteSigner(site_, next + ".key").SignAnswers();
  EXPECT_EQ(SiteSequence(site_), 4u);
  // A launcher pinned to the old key follows the announcement; one pinned to the new key needs none.
  const VerifyReport byOld = VerifySite(site_, &keys_);
  EXPECT_EQ(byOld.problems, std::vector<std::string>{});
  // rfind with position 0 tests for a beginning: a note must start with "next key: ", which
  // reports that the announcement was followed.
  EXPECT_TRUE(std::any_of(byOld.notes.begin(), byOld.notes.end(),
                          [](const std::string& n) { return n.rfind("next key: ", 0) == 0; }))
      << testing::PrintToString(byOld.notes);
  const std::vector<logic::PublicKey> newKeys = {nextKey};
  EXPECT_EQ(VerifySite(site_, &newKeys).problems, std::vector<std::string>{});
  // The old key may not take the site back from the new one.
  EXPECT_THROW(SiteSigner(site_, work_.path() + "op.key"), PublishError);

  // An announcement swapped for another key's leaves the new signatures unverifiable to the old key.
  WriteKeyPair(work_.path() + "other");
  const std::string before = ReadBytes(announcement);
  // The signature beside it stays as it was, so it no longer matches these bytes.
  WriteBytes(announcement, ReadBytes(work_.path() + "other.pub"));
  const std::vector<std::string> problems = Problems();
  EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                          [](const std::string& p) { return p.rfind("api/next-key.pub: ", 0) == 0; }))
      << testing::PrintToString(problems);
  // A launcher that already has the new key does not need the announcement, yet a wrong one still
  // counts as a problem of the site.
  EXPECT_FALSE(VerifySite(site_, &newKeys).problems.empty());
  WriteBytes(announcement, before);
  // The right bytes are back but their signature is gone; an unsigned announcement is reported as
  // well.
  fs::remove(announcement + ".minisig");
  EXPECT_FALSE(VerifySite(site_, &newKeys).problems.empty());
}

}  // namespace
