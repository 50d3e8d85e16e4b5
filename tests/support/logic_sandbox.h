#pragma once
// Helpers for the tests of the launcher's readers and checks: a temporary
// folder with whole-file reads and writes, and a current-folder switch.
#include <filesystem>
#include <string>

#include "platform/os/path.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace manifest_test {

// A temporary folder (with trailing '/') and whole-file access by name.
class Sandbox {
 public:
  const std::string& dir() const { return dir_.path(); }
  std::string path(const std::string& name) const { return dir_.path() + name; }
  // The same as each kind of path. The folder's own name is ASCII, so `name`
  // decides: ANSI text for the first, the file system's UTF-8 for the second.
  os::AnsiPath ansi(const std::string& name) const { return os::AnsiPath(path(name)); }
  os::NativePath native(const std::string& name) const { return os::NativePath(path(name)); }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string full = path(name);
    testing_support::WriteBytes(full, bytes);
    return full;
  }
  std::string Read(const std::string& name) const { return testing_support::ReadBytes(path(name)); }
  bool Exists(const std::string& name) const { return testing_support::PathExists(path(name)); }

 private:
  os::TempFolder dir_;
};

// Makes `folder` the process's current folder while the object lives: the
// launcher resolves some bare names against it.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace manifest_test
