// 16:9 layout of the window and its animations. Not built yet.
#include "launcher/core/downloaddemo.h"

void TForm2::CaptureLayoutRatios() { ReportNotBuilt("CaptureLayoutRatios"); }

void TForm2::FormResize() { ReportNotBuilt("FormResize"); }

void TForm2::TimerAniRotateTimer() {
  // Runs every 20 ms; the animation comes with the layout.
}
