// The signature checks, the trusted comments, the sums files, SHA-256 and
// the decisions on them. The signatures below were made with the minisign
// tool (minisign -G -W, minisign -S [-l] -t COMMENT) over kSigned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/signing/release_checks.h"
#include "launcher/logic/signing/sha256.h"
#include "launcher/logic/signing/signed_comment.h"
#include "launcher/logic/signing/sodium_base.h"
#include "launcher/logic/signing/sums_file.h"
#include "platform/os/temp_folder.h"

namespace {

using namespace logic;

// Fixed public keys. The signatures below were made with their secret halves, so a key can only be
// exchanged together with every signature made under it. Two keys are needed to test key lists, a
// rotation, and a signature whose key is not in the list.
constexpr const char* kKeyA = "RWTYU5S2rHYjiki+iFqHSsXeXM5pJNrZfyVCNN72MV7L9iyFRQY/Wi8r";
constexpr const char* kKeyB = "RWTDPyV+2xAhn00cSWrUG7P2cTpfGjqiheAAde9QQODUPKtGXlbFZTHk";
// The line end belongs to the signed data. Changing even one byte here makes all three signatures
// below stop matching.
constexpr const char* kSigned = "the signed bytes\n";
// By key A, prehashed ("ED").
constexpr const char* kSignatureA =
    "untrusted comment: signature from minisign secret key\n"
    "RUTYU5S2rHYjivim1buRJqgRe7bRDgzEnBlvSvC0M2gSrhJldyM7ThI5Y7xnVfxtXvMIGnAYvbOzhVNxlZiEYdLj8Gezzp09NwY=\n"
    "trusted comment: veq1 file=api/kv/dire_command seq=7\n"
    "7lYYZCfsNKIxHnYFXsZBdSMvRpDQEBKjLUobdoqVdUwcFmt8oOQbcTuC1bPfqWu68YgRqvDvRl5KXDfFSEPBDA==\n";
// By key A, legacy ("Ed": the bytes themselves signed).
constexpr const char* kLegacySignatureA =
    "untrusted comment: signature from minisign secret key\n"
    "RWTYU5S2rHYjiuWvEqTSCXZZhYRmIulTsym/e+yMc/sE6x/RzS7YD3UhGsWMLVOfDol4zOyvSjku2htiqxzFuLjsTpwKrIgJUgU=\n"
    "trusted comment: legacy comment\n"
    "jJjYdZ7aR231NbF55Amwrbiin45ajUgc2v06WjXV+37suKBHMsvfUVwMKbBEM60nI44EIud+XYE8lfB3UUBnDw==\n";
// By key B.
constexpr const char* kSignatureB =
    "untrusted comment: signature from minisign secret key\n"
    "RUTDPyV+2xAhn5RHmMeO2bCm96baoZ0z8AuZIEPo7LaDAUSrIquixTd9pdIyRZjOeTaDlBtQrr1fh04u81qCAQacUu7wSkcTPwI=\n"
    "trusted comment: by b\n"
    "ue+WXoMAJaPsrvYPMM2ZXcATl/kGd2FEYTQ/YByCBULVh6QvZOBffQcOjEyq3DbF0+ACxmSD/dcp6HOnekBbDg==\n";

// A key text that does not parse fails the test at once but still yields an empty list, so the
// caller runs on. Callers that want one key use at(0), which throws on that empty list instead of
// reading past its end.
std::vector<PublicKey> Keys(const std::string& text) {
  std::string error;
  const auto keys = ParseKeyList(text, &error);
  EXPECT_TRUE(keys.has_value()) << error;
  return keys.value_or(std::vector<PublicKey>{});
}

// Changes the first match only, so a text with several matches needs one call for each. A missing
// `from` fails the test. Without that check, a mistyped row would pass an unchanged signature on
// and test nothing.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Blanks, commas and line ends all separate keys, and empty pieces between them are skipped, so "
// , " holds no key and is refused like "". One bad key refuses the whole list, as do a repeated
// key and a third one.
TEST(SigningKeys, KeyListsOfOneOrTwoKeys) {
  const std::string pubFile = std::string("untrusted comment: minisign public key 8A2376ACB69453D8\n") + kKeyA + "\n";
  struct Case {
    std::string text;
    size_t keys;  // 0: refused
  } cases[] = {
      {kKeyA, 1},
      {std::string(" ") + kKeyA + "\n", 1},
      {std::string(kKeyA) + "," + kKeyB, 2},
      {std::string(kKeyA) + " ,  " + kKeyB, 2},
      {"", 0},
      {" , ", 0},
      {std::string(kKeyA) + " " + kKeyA, 0},                      // the same key twice
      {std::string(kKeyA) + " " + kKeyB + " " + kKeyA, 0},        // three
      {std::string(kKeyA).substr(0, 40), 0},                      // too short
      {std::string(kKeyA) + "AAAA", 0},                           // too long
      {Replace(kKeyA, "RWT", "RUT"), 0},                          // "ED..." is no key algorithm
      {Replace(kKeyA, "RWT", "R*T"), 0},                          // not base64
      {Replace(kKeyA, "rHYjiki", "rHY\xfe" "iki"), 0},                  // a byte libsodium reads as a letter
  };
  for (const Case& c : cases) {
    std::string error;
    const auto keys = ParseKeyList(c.text, &error);
    // A refused list counts as 0 keys, so one comparison covers both outcomes. The check after it
    // makes sure that a refusal also gives a reason.
    EXPECT_EQ(keys ? keys->size() : 0, c.keys) << c.text;
    if (!keys) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  // The id must read exactly as in the comment line of pubFile above, which is how a person
  // compares a key with its file.
  EXPECT_EQ(KeyIdText(Keys(kKeyA).at(0).keyId), "8A2376ACB69453D8");
  // A whole .pub file is one key, the same as its base64 line.
  std::string error;
  const std::optional<PublicKey> fromFile = ParsePublicKey(pubFile, &error);
  ASSERT_TRUE(fromFile) << error;
  // Writing the key out again must give the same base64 text, so nothing of the key was lost on
  // the way and the comment line was left behind.
  EXPECT_EQ(PublicKeyLine(*fromFile), kKeyA);
  // ParsePublicKey takes a single key. A .pub file with a second key line after it is refused, not
  // cut down to its first key.
  EXPECT_FALSE(ParsePublicKey(pubFile + kKeyB + "\n", &error));
  EXPECT_EQ(PublicKeyLine(Keys(kKeyB).at(0)), kKeyB);
}

TEST(SigningVerify, GoodSignaturesOfMinisignHold) {
  std::string error;
  if (!SignaturesChecked()) {
    // A build that cannot check signatures accepts none, good ones included,
    // and says why: its keys are kept, so nothing passes unchecked.
    EXPECT_FALSE(VerifiedTrustedComment(Keys(kKeyA), kSignatureA, kSigned, &error).has_value());
    // The refusal has to carry the build's own reason, so that it cannot be mistaken for a bad
    // signature.
    EXPECT_NE(error.find(NoSignaturesReason()), std::string::npos) << error;
    EXPECT_FALSE(VerifiedTrustedComment(Keys(kKeyA), kLegacySignatureA, kSigned, &error).has_value());
    GTEST_SKIP() << NoSignaturesReason();
  }
  // value_or(error) puts the reason of a refusal in place of the trusted comment, so a failing
  // comparison prints why the signature was turned down.
  EXPECT_EQ(VerifiedTrustedComment(Keys(kKeyA), kSignatureA, kSigned, &error).value_or(error),
            "veq1 file=api/kv/dire_command seq=7");
  EXPECT_EQ(VerifiedTrustedComment(Keys(kKeyA), kLegacySignatureA, kSigned, &error).value_or(error), "legacy comment");
  // The second key of a rotation, and CR LF line ends.
  const std::string crlf = Replace(Replace(Replace(Replace(kSignatureB, "\n", "\r\n"), "=\n", "=\r\n"), "b\n", "b\r\n"),
                                   "==\n", "==\r\n");
  EXPECT_EQ(VerifiedTrustedComment(Keys(std::string(kKeyA) + "," + kKeyB), crlf, kSigned, &error).value_or(error),
            "by b");
}

// The rows take a valid signature file and spoil one thing in each, so the expected reason can
// have only one cause. With "seq=8" the signature over the data still holds, and only the second
// signature, which covers the trusted comment, shows the change. An extra blank in that comment is
// enough too.
TEST(SigningVerify, EachBadSignatureIsRefusedWithItsReason) {
  // Differs from kSigned by a single character, with the keys and signatures left as they were.
  const std::string other = "the signed bytes!\n";
  // `checked`: the reason comes from the Ed25519 check, which a build
  // without it never reaches (it refuses them all as not matching).
  struct Case {
    // `reason` is a part of the expected message, not all of it. In the "BDB==" row the last
    // letter before the padding carries four bits that belong to no byte: "A" leaves them zero and
    // "B" sets one. The decoded bytes would be equal, so this row holds the decoder to one
    // spelling for each signature. The last row appends as many bytes as the cap to a full
    // signature, so it is over the cap whatever its value.
    std::string keys, signature, data, reason;
    bool checked = false;
  } cases[] = {
      {kKeyB, kSignatureA, kSigned, "not a trusted key"},
      {kKeyA, kSignatureA, other, "does not match the file", true},
      {kKeyA, kLegacySignatureA, other, "does not match the file", true},
      {kKeyA, Replace(kSignatureA, "seq=7", "seq=8"), kSigned, "trusted comment was changed", true},
      {kKeyA, Replace(kSignatureA, "trusted comment: veq1", "trusted comment:  veq1"), kSigned,
       "trusted comment was changed", true},
      // The signature bytes of another signature by the same key.
      {kKeyA, Replace(kSignatureA, "RUTYU5S2rHYjivim", "RUTYU5S2rHYjivin"), kSigned, "does not match", true},
      {kKeyA, "", kSigned, "malformed signature: a signature file has 4 lines, this one 0"},
      {kKeyA, std::string(kSignatureA) + "more\n", kSigned, "4 lines, this one 5"},
      {kKeyA, Replace(kSignatureA, "untrusted comment:", "untrusted:"), kSigned, "line 1"},
      {kKeyA, Replace(kSignatureA, "RUTY", "RVTY"), kSigned, "unknown signature algorithm"},
      {kKeyA, Replace(kSignatureA, "NwY=", "Nw=="), kSigned, "line 2"},
      {kKeyA, Replace(kSignatureA, "trusted comment: veq1", "trusted: veq1"), kSigned, "line 3"},
      {kKeyA, Replace(kSignatureA, "BDA==", "BDA="), kSigned, "line 4"},
      {kKeyA, Replace(kSignatureA, "BDA==", "BDB=="), kSigned, "line 4"},  // spare bits set
      {kKeyA, std::string(kSignatureA) + std::string(kMaxSignatureFileBytes, '\n'), kSigned, "larger than"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The refusal itself is required in every build. Only the wording of the `checked` rows
    // depends on whether Ed25519 is available.
    EXPECT_FALSE(VerifiedTrustedComment(Keys(c.keys), c.signature, c.data, &error).has_value()) << c.reason;
    if (SignaturesChecked() || !c.checked) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

TEST(SignedComments, BuildAndParseAgree) {
  SignedComment comment;
  comment.file = "api/get-version-info-prod";
  comment.sequence = 12;
  comment.expires = 1767225600;
  // Given in upper case on purpose: the built text and the value read back must both have it in
  // lower case.
  comment.fullListSha256 = std::string(64, 'A');
  comment.updateListSha256 = {{10001, std::string(64, 'b')}, {10002, std::string(64, 'c')}};
  std::string error;
  const std::optional<std::string> text = BuildSignedComment(comment, &error);
  ASSERT_TRUE(text) << error;
  // Pins the exact text: the version word first, then file, seq, expires and full, and one update
  // field for each list in the order given. These bytes get signed, so a changed order or spacing
  // is a change of format.
  EXPECT_EQ(*text, "veq1 file=api/get-version-info-prod seq=12 expires=1767225600 full=" + std::string(64, 'a') +
                       " update=10001:" + std::string(64, 'b') + " update=10002:" + std::string(64, 'c'));
  const std::optional<SignedComment> read = ParseSignedComment(*text, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->file, comment.file);
  EXPECT_EQ(read->sequence, 12u);
  EXPECT_EQ(read->expires, 1767225600);
  EXPECT_EQ(read->FullListSha256(), std::string(64, 'a'));
  EXPECT_EQ(read->UpdateListSha256(10002), std::string(64, 'c'));
  // A version that the comment does not name gives no digest, which lets a caller tell "not named"
  // from "named with another digest".
  EXPECT_FALSE(read->UpdateListSha256(10003));

  // The longest comment minisign carries bounds the lists one signature names.
  for (int32_t v = 10003; v < 10100; ++v) comment.updateListSha256.emplace_back(v, std::string(64, 'd'));
  EXPECT_FALSE(BuildSignedComment(comment, &error));
  EXPECT_NE(error.find("more than the 4000"), std::string::npos) << error;
}

TEST(SignedComments, MalformedCommentsAreRefused) {
  const std::string sha(64, 'e');
  // Covers a wrong or missing version word, missing required fields, repeated fields, an unknown
  // field, a loose word and bad numbers. "seq=01" is refused although its value is clear, so a
  // number has one spelling. The last version, 99999999999, does not fit the 32-bit version number
  // and may not wrap round to another one.
  for (const std::string& text : std::vector<std::string>{
           "", "veq2 file=a seq=1", "file=a seq=1", "veq1 seq=1", "veq1 file=a", "veq1 file=a seq=-1",
           "veq1 file=a seq=01", "veq1 file=a seq=1 seq=2", "veq1 file=a file=b seq=1", "veq1 file= seq=1",
           "veq1 file=a seq=1 expires=x", "veq1 file=a seq=1 full=" + sha.substr(1),
           "veq1 file=a seq=1 update=0:" + sha, "veq1 file=a seq=1 update=5" + sha,
           "veq1 file=a seq=1 update=5:" + sha + " update=5:" + sha, "veq1 file=a seq=1 other=1",
           "veq1 file=a seq=1 loose", "veq1 file=a seq=1 update=99999999999:" + sha}) {
    // Fresh for every row, so a reason found below was written for this text and is not left from
    // the row before.
    std::string error;
    EXPECT_FALSE(ParseSignedComment(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(SumsFiles, ReadsLinesAndNamesTheBadOne) {
  const std::string a(64, 'a'), b(64, 'B');
  std::string error;
  // Two blanks separate the digest, the size and the name, and the name then runs to the line end,
  // so its own double blanks are kept. The first line ends in CR LF and the second in LF, and both
  // must be read.
  const auto sums = ParseSums(a + "  5  VEQ_Full_1.000\r\n" + b + "  0  sub dir\\name with  two blanks\n", &error);
  ASSERT_TRUE(sums) << error;
  ASSERT_EQ(sums->size(), 2u);
  EXPECT_EQ((*sums)[1].sha256, std::string(64, 'b'));
  EXPECT_EQ((*sums)[1].name, "sub dir\\name with  two blanks");
  EXPECT_EQ(FindSum(*sums, "VEQ_Full_1.000")->size, 5);
  // Text written from the parsed list must parse to an equal list.
  EXPECT_EQ(*ParseSums(SumsText(*sums), &error), *sums);
  // An empty text is a valid list with no entries, not an error.
  EXPECT_TRUE(ParseSums("", &error)->empty());

  // The size column takes plain digits only: no sign, no leading zero. The 19-digit row would
  // still fit a signed 64-bit number, so the accepted length ends below that. One CR before the LF
  // belongs to the line end, while a second one counts as part of the name and is refused there.
  struct Case {
    std::string text, error;
  } cases[] = {
      {a + "  5  x", "line 1: no line end"},
      {a + "  5  x\n" + a.substr(1) + "   5  y\n", "line 2: not"},
      {a + " 5  x\n", "line 1: not"},
      {std::string(63, 'a') + "g  5  x\n", "line 1: not"},
      {a + "  5x\n", "line 1: no name"},
      {a + "  -5  x\n", "line 1: the size"},
      {a + "  05  x\n", "line 1: the size"},
      {a + "  1234567890123456789  x\n", "line 1: the size"},
      {a + "  5  \n", "line 1: the name is empty"},
      {a + "  5  x\r\r\n", "line 1: the name holds"},
      {a + "  5  x\n" + a + "  6  x\n", "line 2: the name x is given twice"},
      {"\n", "line 1: not"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseSums(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string many;
  for (int i = 0; i < 1000; ++i) many += a + "  1  f" + std::to_string(i) + "\n";
  EXPECT_FALSE(ParseSums(many, &error));
  EXPECT_NE(error.find("line 1000: more than 999"), std::string::npos) << error;
}

TEST(SumsFiles, AFileAboveTheCapIsRefused) {
  os::TempFolder folder((std::filesystem::temp_directory_path() / "veq-sums-").string());
  const std::string path = folder.path() + "fileList.txt.sums";
  {
    // The inner scope closes the file before it is read, so all bytes are written out. Binary mode
    // keeps each line end at one byte, which the count below relies on.
    std::ofstream out(path, std::ios::binary);
    // One line has 970 bytes: 64 + 2 + 1 + 2 + 900 + 1. With the cap of 16777216 the loop writes
    // 17297 lines, 16778090 bytes, so the file is over by less than one line. The lines repeat one
    // name, yet the size is the reason expected.
    const std::string line = std::string(64, 'a') + "  1  " + std::string(900, 'n') + "\n";
    for (int64_t written = 0; written <= kMaxSumsBytes; written += static_cast<int64_t>(line.size())) out << line;
  }
  std::string error;
  EXPECT_FALSE(ReadSumsFile(os::NativePath(path), &error));
  EXPECT_NE(error.find("larger than 16777216"), std::string::npos) << error;
  // A missing file is a failure, not the empty list that an empty text gives.
  EXPECT_FALSE(ReadSumsFile(os::NativePath(folder.path() + "missing"), &error));
}

TEST(Sha256Stream, BlocksOfAnySizeGiveTheDigestOfTheWhole) {
  EXPECT_EQ(Sha256Hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string bytes(200000, '\0');
  // The i / 251 term shifts the pattern as it goes on, so the data does not simply repeat every
  // 256 bytes and a block that is skipped or taken twice would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const std::string whole = Sha256Hex(bytes);
  // SHA-256 works on blocks of 64 bytes. Pieces of 63 leave a partial block to carry over, 64
  // fills blocks exactly, 65536 gives many at once, and 199999 leaves a single byte for the last
  // call.
  for (const size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65536}, size_t{199999}}) {
    Sha256 sha;
    for (size_t at = 0; at < bytes.size(); at += piece) sha.Add(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(Sha256Hex(sha.Finish()), whole) << piece;
    // The value starts again after Finish.
    sha.Add(std::string_view("abc"));
    EXPECT_EQ(Sha256Hex(sha.Finish()), Sha256Hex(std::string_view("abc")));
  }
  EXPECT_TRUE(IsSha256Hex(whole));
  // Still 64 characters long, so it is the "g" that is refused and not the length.
  EXPECT_FALSE(IsSha256Hex(whole.substr(1) + "g"));
}

TEST(ReleaseDecisions, RollbackFreezeAndWrongFile) {
  constexpr int64_t kNow = 1700000000;
  SignedComment comment;
  comment.file = "api/get-version-info-prod";
  comment.sequence = 10;
  comment.expires = kNow;
  // `last` is the highest sequence seen before, none on a first run. With the signed sequence at
  // 10, a last of 10 is accepted and 11 is a rollback. The row that is both old and expired
  // expects Rollback, so the sequence is judged before the expiry. A comment without an expiry
  // counts as a freeze.
  struct Case {
    std::optional<uint64_t> last;
    std::optional<int64_t> expires;
    std::string file;
    ReleaseVerdict verdict;
  } cases[] = {
      {std::nullopt, kNow + 1, comment.file, ReleaseVerdict::Accept},
      {9, kNow + 1, comment.file, ReleaseVerdict::Accept},
      {10, kNow + 1, comment.file, ReleaseVerdict::Accept},  // the same answer read again
      {11, kNow + 1, comment.file, ReleaseVerdict::Rollback},
      {11, kNow - 100000, comment.file, ReleaseVerdict::Rollback},
      {9, kNow - kClockAllowanceSeconds, comment.file, ReleaseVerdict::Accept},
      {9, kNow - kClockAllowanceSeconds - 1, comment.file, ReleaseVerdict::Freeze},
      {9, std::nullopt, comment.file, ReleaseVerdict::Freeze},
      {9, kNow + 1, "api/kv/dire_command", ReleaseVerdict::WrongFile},
  };
  for (const Case& c : cases) {
    SignedComment signedFor = comment;
    signedFor.file = c.file;
    signedFor.expires = c.expires;
    const ReleaseDecision decision = JudgeVersionInfo(signedFor, comment.file, c.last, kNow);
    EXPECT_EQ(decision.verdict, c.verdict) << c.last.value_or(0) << " " << c.expires.value_or(-1) << " " << c.file;
    // A reason is present exactly when the answer is refused.
    EXPECT_EQ(decision.reason.empty(), c.verdict == ReleaseVerdict::Accept) << decision.reason;
  }
}

// No version stands for the full list, a number for that update's list. Digests are compared
// without regard to case, and only with the one signed for the same list: version 10001 with the
// full list's digest is a Mix. NotNamed is kept for lists the comment gives no digest for.
TEST(ReleaseDecisions, AListOfAnotherReleaseIsAMix) {
  SignedComment comment;
  comment.fullListSha256 = std::string(64, 'a');
  comment.updateListSha256 = {{10001, std::string(64, 'b')}};
  EXPECT_EQ(JudgeFileList(comment, std::nullopt, std::string(64, 'A')).verdict, ListVerdict::Accept);
  EXPECT_EQ(JudgeFileList(comment, 10001, std::string(64, 'b')).verdict, ListVerdict::Accept);
  EXPECT_EQ(JudgeFileList(comment, 10001, std::string(64, 'a')).verdict, ListVerdict::Mix);
  EXPECT_EQ(JudgeFileList(comment, std::nullopt, std::string(64, 'b')).verdict, ListVerdict::Mix);
  EXPECT_EQ(JudgeFileList(comment, 10002, std::string(64, 'b')).verdict, ListVerdict::NotNamed);
  comment.fullListSha256.clear();
  EXPECT_EQ(JudgeFileList(comment, std::nullopt, std::string(64, 'a')).verdict, ListVerdict::NotNamed);
}

}  // namespace
