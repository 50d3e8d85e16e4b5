#pragma once
// The one font of the window backend, found with fontconfig as a font that
// covers simplified Chinese, so every text of the launcher renders.
#include <map>
#include <string>

#include "platform/backends/sdl/sdl_handles.h"

namespace ui::sdl {

// The file of the best font for `pattern` (a fontconfig pattern such as
// ":lang=zh-cn"), or "" when fontconfig knows none.
std::string FindFontFile(const std::string& pattern);

class FontCache {
 public:
  explicit FontCache(std::string file) : file_(std::move(file)) {}
  const std::string& File() const { return file_; }
  // The font at `pixelSize`, opened on first use; nullptr when the file
  // cannot be opened.
  TTF_Font* At(int pixelSize);

 private:
  std::string file_;
  std::map<int, FontPtr> fonts_;
};

}  // namespace ui::sdl
