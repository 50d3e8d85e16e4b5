#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/support/temp_dir.h"

namespace fuzz {

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz invariant failed: %s at %s:%d\n", condition, file, line);
  std::abort();
}

const std::string& ScratchFolder() {
  static const std::unique_ptr<testing_support::TempDir> folder = [] {
    auto made = std::make_unique<testing_support::TempDir>();
    if (::chdir(made->path().c_str()) != 0) Fail("chdir into the scratch folder", __FILE__, __LINE__);
    return made;
  }();
  return folder->path();
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  const std::string path = ScratchFolder() + std::string(name);
  testing_support::WriteBytes(path, bytes);
  return path;
}

size_t LongestLine(std::string_view text) {
  size_t longest = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end - start > longest) longest = end - start;
    start = end + 1;
  }
  return longest;
}

}  // namespace fuzz
