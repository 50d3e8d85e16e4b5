/*
 * Puts the file checks behind the window: a file that cannot be opened brings up an error box and
 * gives 0, a value that an empty file gives as well.
 */
#include "launcher/manifests/file_checks_form.h"

#include <optional>

#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"
#include "launcher/manifests/file_checks.h"

namespace {
void ShowOpenErrorBox(const std::string& path) { ShowErrorBox("File " + path + " open error"); }
}  // namespace

int32_t GetFileLengthOrReport(const std::string& path) {
  const std::optional<int32_t> length = GetFileLength(path);
  if (length) return *length;
  ShowOpenErrorBox(path);
  return 0;
}

int32_t FileChecksum8OrReport(const std::string& path) {
  const std::optional<int32_t> sum = FileChecksum8(path);
  if (sum) return *sum;
  ShowOpenErrorBox(path);
  return 0;
}

// An index outside fileTable counts as a failed check, while an entry whose needVerify is off
// passes without its file being read.
bool TForm2::VerifyTableEntry(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= fileTable.size()) return false;
  return TableEntryMatches(fileTable[static_cast<size_t>(index)]);
}
