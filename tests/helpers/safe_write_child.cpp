// Writes every target of a crash test through the safe writer, one after
// another, so the test can kill it at any point of a write.
// Usage: safe_write_child PART FOLDER COUNT SIZE
// Target i is FOLDER/fI.bin, made from SIZE + I bytes of PART at offset I * SIZE.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/install/safe_write.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PART FOLDER COUNT SIZE\n", argv[0]);
    return 2;
  }
  const std::string part = argv[1];
  const std::string folder = argv[2];
  const int count = std::atoi(argv[3]);
  const int size = std::atoi(argv[4]);
  for (int i = 0; i < count; ++i) {
    const SafeWriteOutcome outcome =
        CopyRangeToFile(part, i * size, size + i, folder + "/f" + std::to_string(i) + ".bin");
    if (!outcome.ok()) {
      std::fprintf(stderr, "target %d: %s\n", i, outcome.detail.c_str());
      return 1;
    }
  }
  return 0;
}
