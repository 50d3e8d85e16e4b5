/*
 * Checks proxy settings and keeps the current one in a process-wide string under a mutex. SetProxy
 * stores its value without calling ValidProxyAddress, so validation is up to the caller.
 */
#include "platform/net/proxy.h"

#include <mutex>

#include "platform/net/url.h"

namespace net {
namespace {

std::mutex& ProxyMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& ProxySlot() {
  static std::string proxy;
  return proxy;
}

}  // namespace

bool ValidProxyAddress(std::string_view value) {
  if (value == "none") return true;
  const size_t sep = value.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string_view scheme = value.substr(0, sep);
  if (scheme != "http" && scheme != "https" && scheme != "socks5h") return false;
  std::string_view rest = value.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // SplitUrl would accept a remaining "/" as the start of a path, so it is refused here first.
  if (rest.empty() || rest.find_first_of("/?#@ \t") != std::string_view::npos) return false;
  // The host and port rules of request addresses.
  return SplitUrl("https://" + std::string(rest)).has_value();
}

void SetProxy(std::string value) {
  std::lock_guard<std::mutex> lock(ProxyMutex());
  ProxySlot() = std::move(value);
}

std::string CurrentProxy() {
  std::lock_guard<std::mutex> lock(ProxyMutex());
  // Copied while the lock is still held.
  return ProxySlot();
}

}  // namespace net
