// The launcher's signing state file as any process or damage may leave it.
// Invariants: any file requires signatures; a launcher digest is 64
// lower-case hex digits or nothing; at most kMaxAnnouncedKeys announced
// keys, each a key that reads back; the accepted keys start with the pinned
// one and have unique ids; the text written back reads as the same state.
#include <set>
#include <string>

#include "launcher/logic/signing/sha256.h"
#include "launcher/logic/signing/update_trust.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const logic::SigningState state = logic::ParseSigningState(text);
  FUZZ_CHECK(state.signedSeen);
  FUZZ_CHECK(state.launcherSha256.empty() ||
             (logic::IsSha256Hex(state.launcherSha256) &&
              state.launcherSha256.find_first_of("ABCDEF") == std::string::npos));
  FUZZ_CHECK(state.announcedKeys.size() <= logic::kMaxAnnouncedKeys);
  for (const std::string& line : state.announcedKeys) {
    const auto key = logic::ParsePublicKey(line, nullptr);
    FUZZ_CHECK(key && logic::PublicKeyLine(*key) == line);
  }
  logic::PublicKey pinned;
  pinned.keyId.fill(0x5a);
  const std::vector<logic::PublicKey> keys = logic::AcceptedKeys({pinned}, state);
  FUZZ_CHECK(!keys.empty() && keys.front().key == pinned.key && keys.size() <= state.announcedKeys.size() + 1);
  std::set<std::string> ids;
  for (const logic::PublicKey& key : keys) FUZZ_CHECK(ids.insert(logic::KeyIdText(key.keyId)).second);
  FUZZ_CHECK(logic::ParseSigningState(logic::SigningStateText(state)) == state);

  // The announcement's address beside a version info address from api_url.txt.
  const std::string next = logic::NextKeyUrl(text);
  FUZZ_CHECK(next.ends_with("next-key.pub") && next.size() <= text.size() + 12);
  return 0;
}
