/*
 * Asks statvfs for the space an unprivileged user can still fill on a folder's volume.
 */
#include "platform/os/disk_space.h"

#include <sys/statvfs.h>

#include <limits>

namespace os {

int64_t GetFreeDiskBytes(const AnsiPath& folder) { return GetFreeDiskBytes(ToNative(folder)); }

int64_t GetFreeDiskBytes(const NativePath& folder) {
  if (folder.empty()) return -1;
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  const auto blocks = static_cast<unsigned long long>(st.f_bavail);
  // Block counts are in units of f_frsize, not f_bsize.
  const auto blockSize = static_cast<unsigned long long>(st.f_frsize);
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  // Dividing first avoids overflow in the product: with 4096-byte blocks, more than
  // 2251799813685247 of them give the int64_t maximum.
  if (blockSize != 0 && blocks > kMax / blockSize) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * blockSize);
}

}  // namespace os
