// The window's own chrome: the title strip that drags the window, the
// minimise and close buttons with their hover pictures (and the close
// button's turn), and the three link buttons.
#include <string>

#include "launcher/logic/core/build_settings.h"
#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/window/remote/open_address.h"

namespace {

void ShowPicture(ui::TImage& image, const UnicodeString& resDir, const char* name) {
  image.Bitmap.LoadFromFile(logic::Narrow(resDir) + name);
}

}  // namespace

void TForm2::ImageTitleMouseDown(int button, float x, float y) {
  if (button != ui::mbLeft) return;
  dragStartX = static_cast<int32_t>(x);
  dragStartY = static_cast<int32_t>(y);
}

void TForm2::ImageTitleMouseMove(int shift, float x, float y) {
  if ((shift & ui::ssLeft) == 0) return;
  // The strip moves with the window, so the pointer keeps its place on it.
  Left += static_cast<float>(static_cast<int32_t>(x - static_cast<float>(dragStartX)));
  Top += static_cast<float>(static_cast<int32_t>(y - static_cast<float>(dragStartY)));
}

void TForm2::ImageMinClick() { WindowState = ui::TWindowState::wsMinimized; }

void TForm2::ImageMinMouseEnter() { ShowPicture(ImageMin, resDir, "\\min_2.png"); }
void TForm2::ImageMinMouseLeave() { ShowPicture(ImageMin, resDir, "\\min_1.png"); }

void TForm2::ImgBtnQuitMouseEnter() {
  ShowPicture(ImgBtnQuit, resDir, "\\close_2.png");
  quitSpinOut = false;
  quitSpinIn = true;
  ImgBtnQuit.RotationAngle = 0;
}

void TForm2::ImgBtnQuitMouseLeave() {
  ShowPicture(ImgBtnQuit, resDir, "\\close_1.png");
  quitSpinIn = false;
  quitSpinOut = true;
  ImgBtnQuit.RotationAngle = 90;
}

void TForm2::ImgBtnWebClick() { OpenServiceAddress(logic::Widen(logic::build::WebPageUrl())); }
void TForm2::ImgBtnRegisterClick() { OpenServiceAddress(logic::Widen(logic::build::RegisterPageUrl())); }
void TForm2::ImgBtnCSClick() { OpenServiceAddress(logic::Widen(logic::build::SupportPageUrl())); }

void TForm2::ImgBtnWebMouseEnter() { ShowPicture(ImgBtnWeb, resDir, "\\main_2.png"); }
void TForm2::ImgBtnWebMouseLeave() { ShowPicture(ImgBtnWeb, resDir, "\\main_1.png"); }
void TForm2::ImgBtnRegisterMouseEnter() { ShowPicture(ImgBtnRegister, resDir, "\\fb_2.png"); }
void TForm2::ImgBtnRegisterMouseLeave() { ShowPicture(ImgBtnRegister, resDir, "\\fb_1.png"); }
void TForm2::ImgBtnCSMouseEnter() { ShowPicture(ImgBtnCS, resDir, "\\cs_2.png"); }
void TForm2::ImgBtnCSMouseLeave() { ShowPicture(ImgBtnCS, resDir, "\\cs_1.png"); }
