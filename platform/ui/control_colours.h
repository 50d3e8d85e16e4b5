#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// The colours the window backends paint the platform style's controls in,
// so the SDL window and the Win32 one show a form alike. Each painter turns
// them into its own colour type.
#include <cstdint>

namespace ui {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

namespace colours {
constexpr Rgba kDefaultText{0, 0, 0, 255};
// The style's face, for forms without a picture of their own.
constexpr Rgba kFace{240, 240, 240, 255};
constexpr Rgba kComboFill{24, 30, 44, 235};
constexpr Rgba kComboDisabledFill{40, 40, 46, 200};
constexpr Rgba kComboBorder{150, 160, 180, 255};
constexpr Rgba kComboText{240, 240, 240, 255};
constexpr Rgba kComboDisabledText{130, 130, 130, 255};
constexpr Rgba kListFill{16, 20, 32, 250};
constexpr Rgba kListHover{70, 110, 170, 255};
constexpr Rgba kPanelFill{8, 12, 24, 110};
constexpr Rgba kPanelFrame{200, 180, 120, 120};
constexpr Rgba kBarTrack{30, 30, 30, 200};
constexpr Rgba kBarFill{60, 170, 90, 255};
constexpr Rgba kButtonFace{230, 230, 230, 255};
}  // namespace colours

// A control's ARGB colour; 0 stands for the style's text colour.
constexpr Rgba TextColour(uint32_t argb) {
  if (argb == 0) return colours::kDefaultText;
  return Rgba{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
              static_cast<uint8_t>(argb >> 24)};
}

}  // namespace ui
