/*
 * Gives the fuzz targets one scratch folder per process, files written into it, and a separate
 * judgement of whether a path leaves it. The folder and its links are made on first use and kept
 * in function statics, LauncherFolder building on ScratchFolder. StaysInside judges a path by its
 * text first, then by walking the real file system.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/os/temp_folder.h"
#include "platform/os/text_file.h"
#include "tests/support/file_helpers.h"

namespace fuzz {

namespace fs = std::filesystem;

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz invariant failed: %s at %s:%d\n", condition, file, line);
  std::abort();
}

const std::string& ScratchFolder() {
  static const std::unique_ptr<os::TempFolder> folder = [] {
    auto made = std::make_unique<os::TempFolder>();
    if (::chdir(made->path().c_str()) != 0) Fail("chdir into the scratch folder", __FILE__, __LINE__);
    return made;
  }();
  return folder->path();
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  // No separator is added, so the folder's path must end in one.
  const std::string path = ScratchFolder() + std::string(name);
  testing_support::WriteBytes(path, bytes);
  return path;
}

const std::string& LauncherFolder() {
  // Runs once, as creating a link that already exists would throw.
  static const std::string folder = [] {
    const std::string root = ScratchFolder();
    testing_support::WriteBytes(root + "present.bin", "abc");
    testing_support::WriteBytes(root + "sub/present.bin", "abc");
    fs::create_directory_symlink("/", root + "out");
    fs::create_symlink("missing/target", root + "dangling");
    fs::create_directory_symlink("..", root + "sub/up");
    fs::create_symlink("loop", root + "loop");
    return root;
  }();
  return folder;
}

bool StaysInside(const std::string& folder, const std::string& relativePath) {
  if (relativePath.empty() || relativePath.front() == '/' || relativePath.front() == '\\') return false;
  if (relativePath.size() >= 2 && relativePath[1] == ':') return false;
  // Judged by the name the file system sees, so a code page's two-byte
  // characters cannot hide a separator or a "..".
  const std::string mapped = os::ToNative(os::AnsiPath(relativePath)).str();
  std::vector<std::string> parts;
  for (size_t start = 0; start <= mapped.size();) {
    size_t end = mapped.find('/', start);
    if (end == std::string::npos) end = mapped.size();
    std::string part = mapped.substr(start, end - start);
    start = end + 1;
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  const fs::path root = fs::canonical(folder);
  fs::path walked = root;
  for (const std::string& part : parts) {
    walked /= part;
    std::error_code error;
    // symlink_status looks at the link itself, so "dangling" counts as existing and fails in
    // canonical below, instead of passing as a file still to be made.
    if (!fs::exists(fs::symlink_status(walked, error))) return true;  // the rest is made below a real folder
    const fs::path resolved = fs::canonical(walked, error);
    if (error) return false;  // a link to nowhere, or a loop
    // The added slash keeps a sibling such as /tmp/ab from passing as inside /tmp/a. The root
    // itself is allowed as a step on the way.
    if (resolved != root && resolved.string().rfind(root.string() + "/", 0) != 0) return false;
    walked = resolved;
  }
  // "sub/up" ends at the root and is refused; "sub/up/present.bin" ends below it and passes.
  return walked != root;
}

}  // namespace fuzz
