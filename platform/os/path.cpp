/*
 * Turns ANSI paths into the file system's form, replacing separators before the conversion because
 * that step works on ANSI characters, and splits paths into names.
 */
#include "platform/os/path.h"

#include "platform/os/codepage.h"

namespace os {

std::string MapPath(std::string_view path) { return ReplaceAnsiCharacter(path, '\\', '/'); }

NativePath ToNative(const AnsiPath& path) {
  return NativePath(AnsiToUtf8(MapPath(path.text())).value_or(std::string()));
}

std::vector<std::string_view> PathComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // ".." is kept as a part, so callers must deal with it.
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace os
