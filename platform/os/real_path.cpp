/*
 * Follows every link in a path with realpath, or looks at the last entry alone with lstat.
 */
#include "platform/os/real_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace os {

std::optional<std::string> RealPath(const NativePath& path) {
  struct Freer {
    void operator()(char* p) const { std::free(p); }
  };
  // Given a null buffer, realpath allocates the result with malloc, so free must release it.
  std::unique_ptr<char, Freer> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool EntryExists(const NativePath& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace os
