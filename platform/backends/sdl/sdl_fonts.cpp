/*
 * Turns a fontconfig pattern into a font file path and opens that file once per pixel size,
 * keeping the opened fonts in a map.
 */
#include "platform/backends/sdl/sdl_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace ui::sdl {

std::string FindFontFile(const std::string& pattern) {
  if (FcInit() == FcFalse) return {};
  std::string file;
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (wanted == nullptr) return {};
  FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, wanted, &result);
  FcChar8* path = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    // The path belongs to the matched pattern, so it is copied before that pattern is destroyed.
    file = reinterpret_cast<const char*>(path);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(wanted);
  return file;
}

TTF_Font* FontCache::At(int pixelSize) {
  pixelSize = std::clamp(pixelSize, 4, 200);
  auto it = fonts_.find(pixelSize);
  if (it == fonts_.end()) {
    // A failed open is stored as a null entry too, so that size is not tried again.
    it = fonts_.emplace(pixelSize, FontPtr(file_.empty() ? nullptr : TTF_OpenFont(file_.c_str(), pixelSize))).first;
  }
  return it->second.get();
}

}  // namespace ui::sdl
