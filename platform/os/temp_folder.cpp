/*
 * Makes a uniquely named folder with mkdtemp and deletes its whole tree on destruction.
 */
#include "platform/os/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace os {
namespace {

std::string TemporaryRoot() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base ? base : "/tmp";
}

}  // namespace

TempFolder::TempFolder() : TempFolder(TemporaryRoot() + "/veq-") {}

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable string.
  if (::mkdtemp(pattern.data()) == nullptr) {
    // mkdtemp may have filled in the pattern; name the one asked for.
    throw std::system_error(errno, std::generic_category(), "cannot create a folder " + prefix + "XXXXXX");
  }
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  // The error_code form reports file system errors here instead of throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace os
