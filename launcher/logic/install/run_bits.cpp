/*
 * Computes permission bits by masking alone, from a mode and first bytes the caller has read.
 */
#include "launcher/logic/install/run_bits.h"

#include <sys/stat.h>

namespace logic {

bool LooksLikeAProgram(std::string_view firstBytes) {
  return firstBytes.starts_with("\x7f" "ELF") || firstBytes.starts_with("#!");
}

unsigned InstalledFileMode(std::optional<unsigned> replacedMode) {
  return replacedMode.value_or(0644) & 0777 & ~static_cast<unsigned>(S_IWOTH);
}

unsigned RestoredFileMode(std::optional<unsigned> replacedMode, bool program) {
  unsigned mode = InstalledFileMode(replacedMode);
  // Read bits shifted right by two land on the run bits: 0640 becomes 0750.
  if (program) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
  return mode;
}

}  // namespace logic
