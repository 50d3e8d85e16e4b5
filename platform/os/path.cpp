#include "platform/os/path.h"

#include "platform/os/codepage.h"

namespace os {

std::string MapPath(std::string_view path) { return ReplaceAnsiCharacter(path, '\\', '/'); }

NativePath ToNative(const AnsiPath& path) {
  return NativePath(AnsiToUtf8(MapPath(path.text())).value_or(std::string()));
}

}  // namespace os
