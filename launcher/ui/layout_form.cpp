// 16:9 layout of the window and its animations; they come with the window.
#include "launcher/core/downloaddemo.h"

void TForm2::CaptureLayoutRatios() {}

void TForm2::FormResize() {}

void TForm2::TimerAniRotateTimer() {
  // Runs every 20 ms; the animation comes with the layout.
}
