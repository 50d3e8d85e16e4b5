#pragma once
// Request URLs taken apart. The scheme before "://" is never used (every
// request is TLS); a port written after the host ("host:8443") is honoured,
// 443 otherwise.
#include <optional>
#include <string>
#include <string_view>

namespace net {

struct UrlTarget {
  std::string host;  // name or address; an IPv6 address keeps its brackets
  long port = 443;
  std::string path;  // from the first '/' after the host on, "/" when there is none
};

enum class UrlFault {
  None,
  NoScheme,  // no "://"
  BadHost,   // an empty or malformed host (user names included), a bad port
};

std::optional<UrlTarget> SplitUrl(std::string_view url, UrlFault* fault = nullptr);

// "https://host:port/path", with blanks, controls and non-ASCII bytes of
// the path percent-encoded.
std::string TlsUrl(const UrlTarget& target);

}  // namespace net
