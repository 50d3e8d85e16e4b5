/*
 * Decodes a picture held in memory with SDL_image to learn its width and height, then frees the
 * pixels.
 */
#include "platform/ui/picture_size.h"

#include <SDL2/SDL_image.h>

namespace ui {

std::optional<std::pair<int, int>> DecodedPictureSize(const std::string& bytes, std::string* error) {
  SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  // The 1 hands the stream to IMG_Load_RW, which closes it even when decoding fails.
  SDL_Surface* surface = stream == nullptr ? nullptr : IMG_Load_RW(stream, 1);
  if (surface == nullptr) {
    if (error != nullptr) *error = IMG_GetError();
    return std::nullopt;
  }
  const std::pair<int, int> size{surface->w, surface->h};
  SDL_FreeSurface(surface);
  return size;
}

}  // namespace ui
