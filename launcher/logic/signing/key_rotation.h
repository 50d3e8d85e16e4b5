#pragma once
// The announcement of the next signing key. Before an operator signs with a
// new key, the site carries the new public key file (api/next-key.pub, as
// minisign writes a .pub file) with a signature by the key launchers pin
// today (api/next-key.pub.minisig, trusted comment
// "veq1 file=api/next-key.pub seq=N"). A launcher that pins the old key and
// finds a trusted announcement accepts the announced key as well.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/logic/signing/minisign.h"

namespace logic {

inline constexpr std::string_view kNextKeyPath = "api/next-key.pub";
// A public key file is two short lines; anything much longer is not one.
inline constexpr size_t kMaxAnnouncementBytes = 2048;

enum class AnnouncementVerdict {
  Trusted,    // signed by a pinned key for this file; `key` is the next key
  Malformed,  // the announcement is not a public key file, or announces its own signer
  Unsigned,   // the signature is malformed, wrong, or by a key that is not pinned
  WrongFile,  // a good signature, made for another file of the site
};

struct AnnouncementDecision {
  AnnouncementVerdict verdict = AnnouncementVerdict::Unsigned;
  std::optional<PublicKey> key;  // the announced key, when trusted
  KeyId signer{};                // the pinned key that signed it, when trusted
  uint64_t sequence = 0;         // the publication that announced it
  std::string reason;            // for the log, empty when trusted
};

// Judges the announcement `announcement` with its signature file `signature`
// against the pinned keys.
AnnouncementDecision JudgeKeyAnnouncement(const std::vector<PublicKey>& pinned, std::string_view announcement,
                                          std::string_view signature);

}  // namespace logic
