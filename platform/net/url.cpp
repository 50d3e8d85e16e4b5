/*
 * Splits a URL into host, port and path, and writes such a target back as an https address.
 * SplitUrl drops the scheme and leaves the rest to SplitAfterScheme, which cuts off the path, then
 * the port, and checks what remains as the host. TlsUrl does no checks of its own and relies on a
 * target that passed them.
 */
#include "platform/net/url.h"

namespace net {
namespace {

bool IsHostByte(unsigned char c) {
  if (c >= 0x80) return true;  // an international name, checked by libcurl
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// Where the ":port" of a host begins, npos when it has none; false when the
// host is malformed.
bool FindPortSeparator(const std::string& host, size_t& portSep) {
  portSep = std::string::npos;
  if (host.empty() || host.front() != '[') {
    // An unbracketed IPv6 address is cut at its first colon, so "::1" leaves ":1" as the port,
    // which ParsePort refuses.
    portSep = host.find(':');
    return true;
  }
  const size_t close = host.find(']');
  // The closing bracket at index 1 means "[]", an address with nothing in it.
  if (close == std::string::npos || close < 2) return false;
  for (size_t i = 1; i < close; ++i) {
    if (!IsIpv6Byte(static_cast<unsigned char>(host[i]))) return false;
  }
  if (close + 1 < host.size()) {
    if (host[close + 1] != ':') return false;
    portSep = close + 1;
  }
  return true;
}

std::optional<long> ParsePort(std::string_view digits) {
  // Five digits reach 99999 at most, so the sum cannot overflow a long before the range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  long port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<UrlTarget> SplitAfterScheme(std::string_view rest) {
  const size_t slash = rest.find('/');
  std::string host(rest.substr(0, slash));
  UrlTarget target;
  target.path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));

  size_t portSep = std::string::npos;
  if (!FindPortSeparator(host, portSep)) return std::nullopt;
  if (portSep != std::string::npos) {
    const std::optional<long> port = ParsePort(std::string_view(host).substr(portSep + 1));
    if (!port) return std::nullopt;
    target.port = *port;
    host.resize(portSep);
  }
  if (host.empty()) return std::nullopt;
  if (host.front() != '[') {
    for (char c : host) {
      // A query straight after the host, as in "host?q=1", fails here because '?' is no host byte.
      if (!IsHostByte(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  target.host = std::move(host);
  return target;
}

}  // namespace

std::optional<UrlTarget> SplitUrl(std::string_view url, UrlFault* fault) {
  UrlFault found = UrlFault::None;
  std::optional<UrlTarget> target;
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) {
    found = UrlFault::NoScheme;
  } else {
    target = SplitAfterScheme(url.substr(schemeEnd + 3));
    if (!target) found = UrlFault::BadHost;
  }
  if (fault != nullptr) *fault = found;
  return target;
}

std::string TlsUrl(const UrlTarget& target) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out("https://");
  // Room for the worst case: a colon and five port digits, and three characters for each path
  // byte.
  out.reserve(out.size() + target.host.size() + 6 + target.path.size() * 3);
  out += target.host;
  out += ':';
  out += std::to_string(target.port);
  for (char ch : target.path) {
    const auto c = static_cast<unsigned char>(ch);
    // '%' passes unchanged, so an escape already in the path is not encoded twice. Byte 0xC3
    // becomes "%C3": high half 12, low half 3.
    if (c <= 0x20 || c >= 0x7f) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace net
