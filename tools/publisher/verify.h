#pragma once
// Reads a site back the way a launcher does and lists every inconsistency.
#include <string>
#include <vector>

#include "tools/publisher/site.h"

namespace publisher {

struct VerifyReport {
  std::vector<std::string> problems;  // each names the file and the entry
  std::vector<std::string> notes;     // what was checked, and states worth knowing
};

VerifyReport VerifySite(const Site& site);

}  // namespace publisher
