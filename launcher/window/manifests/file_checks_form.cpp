// The window's check of one file table entry against the file on disk.
#include "launcher/window/core/downloaddemo.h"
#include "launcher/logic/manifests/file_checks.h"

bool TForm2::VerifyTableEntry(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= walk.fileTable.size()) return false;
  return logic::TableEntryMatches(walk.fileTable[static_cast<size_t>(index)]);
}
