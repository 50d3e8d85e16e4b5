/*
 * Ties a uniquely named folder to an object's lifetime; mkdtemp fills in the six X's in place.
 */
#include "tools/publisher/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "tools/publisher/publish_error.h"

namespace publisher {

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw PublishError("cannot create a folder " + pattern);
  path_ = pattern + "/";
}

ScratchFolder::~ScratchFolder() {
  // With an error code, a failed removal cannot throw from the destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace publisher
