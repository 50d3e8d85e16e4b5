#pragma once
// Free space of a folder's volume.
#include <cstdint>
#include <string>

#include "platform/os/path.h"

namespace os {

// Bytes available to the current user on the volume that holds `folder`
// (what an unprivileged write can still use); -1 when it cannot be asked.
int64_t GetFreeDiskBytes(const NativePath& folder);
int64_t GetFreeDiskBytes(const AnsiPath& folder);

}  // namespace os
