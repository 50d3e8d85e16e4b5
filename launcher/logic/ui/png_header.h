#pragma once
// The promotional picture comes from the service: before any decoder sees
// its bytes they must be a PNG whose header names a size the window can
// hold, so that neither another format's decoder nor a huge canvas is
// reached by what a server sends.
#include <cstdint>
#include <string>
#include <string_view>

namespace logic {

// The largest width and height of a promotional picture, in pixels.
inline constexpr uint32_t kMaxPromoPictureSide = 4096;

// Why `bytes` may not be decoded as the promotional picture, or an empty
// text: they must begin with the PNG signature and an IHDR chunk of 13 bytes
// whose width and height are 1 to kMaxPromoPictureSide.
std::string PromoPictureProblem(std::string_view bytes);

}  // namespace logic
