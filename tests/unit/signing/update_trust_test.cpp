// The launcher's signing state file and the match of a signature's file
// with the address its answer came from.
#include "launcher/logic/signing/update_trust.h"

#include <gtest/gtest.h>

#include "launcher/logic/core/port_settings.h"

namespace {

using namespace logic;

TEST(SigningState, ReadsBackWhatItWritesAndAnyFileMeansSigned) {
  SigningState state;
  state.signedSeen = true;
  state.lastSequence = 12;
  state.launcherSha256 = std::string(64, 'a');
  state.switchListSequence = 11;
  state.serverListSequence = 10;
  PublicKey announced;
  // Any fixed bytes do here, because the key is only stored and never used to check a signature.
  // PublicKeyLine gives them the form that the reader accepts.
  announced.keyId.fill(7);
  announced.key.fill(8);
  state.announcedKeys = {PublicKeyLine(announced)};
  // Every field set above must survive writing and reading. A field added to the state but not to
  // both functions would be caught here once it is set above.
  EXPECT_EQ(ParseSigningState(SigningStateText(state)), state);
  // An announced key that is no key is not kept.
  EXPECT_TRUE(ParseSigningState("next_key=RWQnot-a-key\n").announcedKeys.empty());
  // A file of an earlier launcher has only the version info's sequence.
  const SigningState earlier = ParseSigningState("signed=1\nseq=9\n");
  EXPECT_EQ(earlier.lastSequence, 9u);
  // Sequences the text does not give stay unset instead of becoming 0 or taking over the 9 of seq.
  EXPECT_FALSE(earlier.switchListSequence || earlier.serverListSequence);
  // A damaged file still requires signatures; what cannot be read stays unset.
  const SigningState damaged = ParseSigningState("seq=twelve\nlauncher_sha256=xyz\r\n");
  // The text has no "signed" line at all, and signatures are still required, so losing that line
  // cannot switch the requirement off.
  EXPECT_TRUE(damaged.signedSeen);
  EXPECT_FALSE(damaged.lastSequence.has_value());
  EXPECT_TRUE(damaged.launcherSha256.empty());
  // Blanks around the equals sign and CR LF line ends do not keep the digest from being read, and
  // it is stored in lower case.
  EXPECT_EQ(ParseSigningState("seq = 7\r\nlauncher_sha256=" + std::string(64, 'B') + "\r\n").launcherSha256,
            std::string(64, 'b'));
}

// The signed name has to be the end of the address's path, starting right after a slash:
// "/game/api/..." matches and "/xapi/..." does not. A get-kv address is matched as api/kv/ plus
// its k value, and a second k refuses it. A name with ".." is refused even where the text is
// identical.
TEST(SignedFile, MatchesTheAddressItsAnswerCameFrom) {
  struct Case {
    const char* file;
    const char* url;
    bool matches;
  };
  for (const Case& c : {
           Case{"api/get-version-info-prod", "https://h/api/get-version-info-prod", true},
           {"api/get-version-info-prod", "https://h:8443/game/api/get-version-info-prod", true},
           {"api/get-version-info-prod", "https://h/api/get-server-list-prod", false},
           {"api/get-version-info-prod", "https://h/xapi/get-version-info-prod", false},
           {"api/kv/dire_command", "https://h/api/get-kv?k=dire_command", true},
           {"api/kv/dire_command", "https://h/api/get-kv?k=full_install_inst", false},
           {"api/kv/dire_command", "https://h/api/get-kv?k=dire_command&k=x", false},
           {"updates/10001/fileList.txt", "http://h/updates/10001/fileList.txt", true},
           {"updates/10001/fileList.txt", "https://h/updates/10002/fileList.txt", false},
           {"updates/10001/fileList.txt.sums", "https://h/updates/10001/fileList.txt.sums", true},
           {"../fileList.txt", "https://h/a/../fileList.txt", false},
           {"", "https://h/", false},
           {"fileList.txt", "fileList.txt", false},
       }) {
    EXPECT_EQ(SignedFileMatchesUrl(c.file, c.url), c.matches) << c.file << " " << c.url;
  }
}

// The suffix goes on the end of the address, except for get-kv, whose query first turns into a
// path: k=dire_command becomes kv/dire_command. Any other query stays, and the suffix follows it.
TEST(SignedFile, TheSignatureLiesBesideTheAnswer) {
  EXPECT_EQ(SignatureUrl("https://h/api/get-version-info-prod"), "https://h/api/get-version-info-prod.minisig");
  EXPECT_EQ(SignatureUrl("https://h:8443/api/get-kv?k=dire_command"), "https://h:8443/api/kv/dire_command.minisig");
  EXPECT_EQ(SignatureUrl("https://h/list.txt?v=2"), "https://h/list.txt?v=2.minisig");
}

TEST(SigningKeysSetting, OneOrTwoKeysOrAReportedProblem) {
  const std::string a = "RWTYU5S2rHYjiki+iFqHSsXeXM5pJNrZfyVCNN72MV7L9iyFRQY/Wi8r";
  const std::string b = "RWTDPyV+2xAhn00cSWrUG7P2cTpfGjqiheAAde9QQODUPKtGXlbFZTHk";
  EXPECT_EQ(ParsePortSettings("signing_keys = " + a).settings.signingKeys.size(), 1u);
  const PortSettingsReading two = ParsePortSettings("signing_keys = " + a + ", " + b + "\n");
  EXPECT_EQ(two.settings.signingKeys.size(), 2u);
  EXPECT_TRUE(two.problems.empty());
  // The first key is good, but one bad key empties the whole setting, so the launcher never runs
  // with half of what was configured.
  const PortSettingsReading bad = ParsePortSettings("signing_keys = " + a + " RWnotakey\n");
  EXPECT_TRUE(bad.settings.signingKeys.empty());
  ASSERT_EQ(bad.problems.size(), 1u);
  // rfind(text, 0) looks at position 0 only, so this checks how the message begins. What follows
  // "key 2: " is the key parser's own reason and is left open.
  EXPECT_EQ(bad.problems[0].rfind("VEQ_Launcher.settings line 1: signing_keys wants one or two minisign public keys (key 2: ", 0), 0u)
      << bad.problems[0];
}

}  // namespace

TEST(SigningState, AnnouncedKeysAreAcceptedAfterThePinnedOnesAndKeptOnce) {
  // The id and the key bytes are filled separately, so two keys can share an id and still differ.
  const auto key = [](unsigned char id, unsigned char fill) {
    PublicKey k;
    k.keyId.fill(id);
    k.key.fill(fill);
    return k;
  };
  SigningState state;
  // The result tells whether the state changed: true for a new key, false for one already held.
  EXPECT_TRUE(KeepAnnouncedKey(state, key(2, 2)));
  EXPECT_FALSE(KeepAnnouncedKey(state, key(2, 2)));
  // A key with a pinned key's id does not stand beside it.
  EXPECT_TRUE(KeepAnnouncedKey(state, key(1, 9)));
  // The state holds ids 2 and 1 by now. The announced key with id 1 is left out because a pinned
  // key has that id, which leaves the pinned key first and id 2 after it.
  const std::vector<PublicKey> accepted = AcceptedKeys({key(1, 1)}, state);
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_EQ(accepted[0].key, key(1, 1).key);
  EXPECT_EQ(accepted[1].keyId, key(2, 2).keyId);
  // At most kMaxAnnouncedKeys, the oldest goes first.
  for (unsigned char id = 3; id < 3 + kMaxAnnouncedKeys; ++id) KeepAnnouncedKey(state, key(id, id));
  ASSERT_EQ(state.announcedKeys.size(), kMaxAnnouncedKeys);
  EXPECT_EQ(state.announcedKeys.front(), PublicKeyLine(key(3, 3)));

  EXPECT_EQ(NextKeyUrl("https://h:1/game/api/get-version-info-prod"), "https://h:1/game/api/next-key.pub");
  // The query is dropped before the last path part is replaced; otherwise the slash in "?x=/y"
  // would be taken for the end of the path.
  EXPECT_EQ(NextKeyUrl("https://h/api/get-version-info?x=/y"), "https://h/api/next-key.pub");
}
