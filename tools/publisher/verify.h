#pragma once
// Reads a site back the way a launcher does and lists every inconsistency.
#include <string>
#include <vector>

#include "launcher/logic/signing/minisign.h"
#include "tools/publisher/site.h"

namespace publisher {

struct VerifyReport {
  std::vector<std::string> problems;  // each names the file and the entry
  std::vector<std::string> notes;     // what was checked, and states worth knowing
};

// With `keys`, also every signature, the sequence numbers, the version
// info's expiry and the SHA-256 of every list and every file a list downloads.
VerifyReport VerifySite(const Site& site, const std::vector<logic::PublicKey>* keys = nullptr);

}  // namespace publisher
