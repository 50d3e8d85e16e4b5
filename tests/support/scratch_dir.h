#pragma once
// A temporary folder that is removed with everything in it when the object
// goes away.
#include <string>

namespace testsupport {

class ScratchDir {
 public:
  // Creates a fresh folder below $TMPDIR (or /tmp) whose name begins with `prefix`.
  explicit ScratchDir(const std::string& prefix = "veq-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder without a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers for tests (binary, no line-end translation).
void WriteWholeFile(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);

}  // namespace testsupport
