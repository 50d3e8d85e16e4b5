/*
 * Asks Windows for the bytes the calling user may still write on a folder's volume, which takes
 * that user's quota into account.
 */
#include "platform/os/disk_space.h"

#include <limits>

#include "platform/os/wide_win.h"

namespace os {

int64_t GetFreeDiskBytes(const AnsiPath& folder) { return GetFreeDiskBytes(ToNative(folder)); }

int64_t GetFreeDiskBytes(const NativePath& folder) {
  if (folder.empty()) return -1;
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(win::Widen(folder.str()).c_str(), &available, nullptr, nullptr)) return -1;
  // Larger values are capped, because the cast could otherwise yield a negative number that reads
  // like the -1 for failure.
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(available.QuadPart > kMax ? kMax : available.QuadPart);
}

}  // namespace os
