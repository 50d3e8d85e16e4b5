#include "launcher/logic/install/run_bits.h"

#include <sys/stat.h>

namespace logic {

bool LooksLikeAProgram(std::string_view firstBytes) {
  return firstBytes.starts_with("\x7f" "ELF") || firstBytes.starts_with("#!");
}

unsigned RestoredFileMode(std::optional<unsigned> replacedMode, bool program) {
  unsigned mode = replacedMode.value_or(0644) & 0777;
  if (program) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
  return mode;
}

}  // namespace logic
