#pragma once
// The size of an encoded picture (PNG, JPEG, GIF, BMP), by decoding it: the
// system's decoder (SDL_image on Linux, WIC on Windows).
#include <optional>
#include <string>
#include <utility>

namespace ui {

// Width and height, or nothing with `error` saying why the bytes are no picture.
std::optional<std::pair<int, int>> DecodedPictureSize(const std::string& bytes, std::string* error);

}  // namespace ui
