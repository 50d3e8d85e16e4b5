/*
 * Builds the list of addresses for a try by moving a file's path and query onto each mirror's
 * base.
 */
#include "launcher/logic/download/mirrors.h"

namespace logic {

std::string MirrorUrl(std::string_view base, std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  // The search starts behind "://", whose slashes would otherwise be taken for the path.
  const size_t pathStart = url.find_first_of("/?#", hostStart);
  std::string_view path = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string address(base);
  if (path.empty() || path.front() != '/') address += '/';
  address += path;
  return address;
}

std::vector<std::string> TryAddresses(const std::string& url, const std::vector<std::string>& mirrors, size_t first) {
  std::vector<std::string> all{url};
  for (const std::string& base : mirrors) all.push_back(MirrorUrl(base, url));
  std::vector<std::string> turned;
  // The list always holds the file's own address, so the modulo never divides by zero; with three
  // addresses, first = 4 begins at index 1.
  for (size_t i = 0; i < all.size(); ++i) turned.push_back(all[(first + i) % all.size()]);
  return turned;
}

}  // namespace logic
