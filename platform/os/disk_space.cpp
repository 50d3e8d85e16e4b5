#include "platform/os/disk_space.h"

#include <sys/statvfs.h>

#include <limits>

#include "platform/os/text_file.h"

namespace os {

int64_t GetFreeDiskBytes(const std::string& folder) {
  const std::string mapped = NativePath(folder);
  if (mapped.empty()) return -1;
  struct statvfs st {};
  if (::statvfs(mapped.c_str(), &st) != 0) return -1;
  const auto blocks = static_cast<unsigned long long>(st.f_bavail);
  const auto blockSize = static_cast<unsigned long long>(st.f_frsize);
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  if (blockSize != 0 && blocks > kMax / blockSize) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * blockSize);
}

}  // namespace os
