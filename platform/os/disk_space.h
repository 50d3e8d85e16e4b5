#pragma once
// Free space of a folder's volume.
#include <cstdint>
#include <string>

namespace os {

// Bytes available to the current user on the volume that holds `folder`
// (what an unprivileged write can still use); -1 when it cannot be asked.
int64_t GetFreeDiskBytes(const std::string& folder);

}  // namespace os
