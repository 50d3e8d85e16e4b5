#pragma once
// What a launcher with a pinned key keeps between runs and checks on every
// signed answer and list of the site: the launcher's signing state file and
// the check that a verified signature belongs to the address it came from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/signing/signed_comment.h"

namespace logic {

// The launcher's own record in its folder; no file list or restore record
// writes or deletes it.
inline constexpr const char* kSigningStateFileName = "VEQ_Signing.state";

struct SigningState {
  // A signed answer was accepted once: from then on every answer must be
  // signed, whatever the settings say.
  bool signedSeen = false;
  // The highest sequence number of a version info accepted so far.
  std::optional<uint64_t> lastSequence;
  // The same for the switch list and the server list; none in a file of an
  // earlier launcher, which recorded only the version info's.
  std::optional<uint64_t> switchListSequence;
  std::optional<uint64_t> serverListSequence;
  // The signed SHA-256 (hex) of the new launcher waiting in LoadUpdate/, for
  // the loader; empty when none is due.
  std::string launcherSha256;
  // The base64 lines of the next keys that the site announced under a pinned
  // key (api/next-key.pub), accepted beside the pinned ones; the newest last.
  std::vector<std::string> announcedKeys;

  bool operator==(const SigningState&) const = default;
};

// How many announced keys the state keeps; an older one goes first.
inline constexpr size_t kMaxAnnouncedKeys = 4;

// The keys signatures are checked with: the pinned ones, then each
// announced key that is well formed and whose id no earlier key has.
std::vector<PublicKey> AcceptedKeys(const std::vector<PublicKey>& pinned, const SigningState& state);

// Keeps `key` among the announced keys (once, the newest last, at most
// kMaxAnnouncedKeys); false when it was kept already.
bool KeepAnnouncedKey(SigningState& state, const PublicKey& key);

// The address of the key announcement beside the version info at
// `versionInfoUrl` (".../api/get-version-info-prod" -> ".../api/next-key.pub").
std::string NextKeyUrl(std::string_view versionInfoUrl);

// The file's text: "signed=1", "seq=N", "switch_seq=N", "server_seq=N",
// "launcher_sha256=HEX" and "next_key=BASE64" lines. Readers skip keys they
// do not know.
std::string SigningStateText(const SigningState& state);
// Reads the file's text. The file is only written once a signed answer was
// accepted, so whatever it holds means signatures are required; a line that
// cannot be read leaves its value unset.
SigningState ParseSigningState(std::string_view text);

// The address of the signature of the answer or list at `url`: the same
// address with ".minisig"; for a key of the key service
// (".../api/get-kv?k=NAME") the file beside the key's value,
// ".../api/kv/NAME.minisig".
std::string SignatureUrl(std::string_view url);

// Whether a signature for the site path `file` may stand for the answer at
// `url`: the address's path ends with "/" + file; for the key service
// (".../get-kv?k=NAME") the path is api/kv/NAME.
bool SignedFileMatchesUrl(std::string_view file, std::string_view url);

// Parses and checks the signature file `signatureText` over `data` under
// `keys` and reads its trusted comment, which must name the file at `url`.
// Nothing, with the reason in `*error`, when any of it fails.
std::optional<SignedComment> VerifySignedAnswer(const std::vector<PublicKey>& keys, std::string_view signatureText,
                                                std::string_view data, std::string_view url, std::string* error);

}  // namespace logic
