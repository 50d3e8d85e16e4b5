#pragma once
// The update service's three URLs: their defaults from the build's service
// base URL, and the optional override file api_url.txt.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/os/path.h"

namespace logic {

struct ServiceUrls {
  std::string versionInfoUrl;
  std::string serverListUrl;
  std::string kvBaseUrl;  // the key is appended to it
};

// Every URL, override included, must fit its 256-byte field.
inline constexpr size_t kMaxServiceUrlLength = 255;

// `baseUrl` is an origin without a trailing '/'. Test mode asks the
// non-production version-info and server-list paths.
ServiceUrls DefaultServiceUrls(const std::string& baseUrl, bool testMode);
// The same on the build's service base URL.
ServiceUrls DefaultServiceUrls(bool testMode);

// Reads api_url.txt at `path` (ANSI, beside the launcher): lines (read into a 1024-byte buffer, cut at
// their first CR or LF) that are neither empty nor begin with ';' replace, in
// order, versionInfoUrl, serverListUrl and kvBaseUrl; further lines are
// ignored. A line longer than the field is refused with a line for the error
// log in `refusals`; its URL keeps its value and the next line goes to the
// next URL. Returns false, changing nothing, when the file does not open.
bool ReadApiUrlFile(const os::AnsiPath& path, ServiceUrls& urls, std::vector<std::string>* refusals = nullptr);

}  // namespace logic
