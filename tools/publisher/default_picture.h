#pragma once
// The promotional picture that `init` ships, so that a new site's version
// info names a picture that is there until `veq-publish promo` replaces it.
#include <string>

namespace publisher {

// The size of the launcher's picture panel.
inline constexpr int kDefaultPictureWidth = 265;
inline constexpr int kDefaultPictureHeight = 362;

// A PNG of the panel's size: a plain dark gradient.
std::string DefaultPromoPicture();

}  // namespace publisher
