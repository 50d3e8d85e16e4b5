// Writes every target of a crash test through the safe writer, so the test
// can kill it at any point of a write: one after another, or as the restore
// writes them (copies made ahead on worker threads, renamed in order, the
// folder flushed once per ten renames).
// Usage: safe_write_child PART FOLDER COUNT SIZE [ahead]
// Target i is FOLDER/fI.bin, made from SIZE + I bytes of PART at offset I * SIZE.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/logic/install/restore_stager.h"
#include "launcher/logic/install/safe_write.h"

namespace {

os::AnsiPath Target(const std::string& folder, int i) { return os::AnsiPath(folder + "/f" + std::to_string(i) + ".bin"); }

bool Failed(int i, const logic::SafeWriteOutcome& outcome) {
  if (outcome.ok()) return false;
  std::fprintf(stderr, "target %d: %s\n", i, outcome.detail.c_str());
  return true;
}

int OneAfterAnother(const std::string& part, const std::string& folder, int count, int size) {
  for (int i = 0; i < count; ++i) {
    if (Failed(i, logic::CopyRangeToFile(os::AnsiPath(part), i * size, size + i, Target(folder, i)))) return 1;
  }
  return 0;
}

int Ahead(const std::string& part, const std::string& folder, int count, int size) {
  logic::RestoreStager stager;
  os::FolderFlushes folders;
  int queued = 0;
  for (int i = 0; i < count; ++i) {
    while (queued < count && stager.HasRoomFor(size + queued)) {
      stager.Queue({queued, os::AnsiPath(part), queued * size, size + queued, Target(folder, queued)});
      ++queued;
    }
    std::optional<logic::StagedRange> staged = stager.Take(i);
    if (!staged || Failed(i, logic::PlaceStagedRange(std::move(*staged), &folders))) return 1;
    if (i % 10 == 9) folders.Flush();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "ahead")) {
    std::fprintf(stderr, "usage: %s PART FOLDER COUNT SIZE [ahead]\n", argv[0]);
    return 2;
  }
  const std::string part = argv[1];
  const std::string folder = argv[2];
  const int count = std::atoi(argv[3]);
  const int size = std::atoi(argv[4]);
  return argc == 6 ? Ahead(part, folder, count, size) : OneAfterAnother(part, folder, count, size);
}
