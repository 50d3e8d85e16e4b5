// The window's 16:9 layout pass and its animation timer.
#include <cstdio>
#include <exception>
#include <string>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/ui/layout_math.h"

void TForm2::CaptureLayoutRatios() {
  for (size_t i = 0; i < logic::kLayoutControlCount; ++i) {
    const ui::TControl& c = *Find(logic::kLayoutControls[i]);
    layoutRatios[i] = logic::RatioOf(c.X, c.Y, c.Width, c.Height, Width, Height);
  }
}

void TForm2::FormResize() {
  if (resizing) return;
  resizing = true;
  const logic::PixelSize fitted = logic::Fit16By9(static_cast<int>(Width), static_cast<int>(Height));
  SetSize(static_cast<float>(fitted.width), static_cast<float>(fitted.height));
  resizing = false;

  const int w = static_cast<int>(Width), h = static_cast<int>(Height);
  for (size_t i = 0; i < logic::kScaledControlCount; ++i) {
    ui::TControl& c = *Find(logic::kLayoutControls[i]);
    const logic::PixelRect place = logic::ScaledRect(layoutRatios[i], w, h);
    c.Width = static_cast<float>(place.width);
    c.Height = static_cast<float>(place.height);
    c.X = static_cast<float>(place.x);
    c.Y = static_cast<float>(place.y);
  }
  // The percentage sits at the play button's left edge whatever its design X.
  LabelTotalPercent.Y = static_cast<float>(logic::ScaledRect(layoutRatios[logic::kScaledControlCount], w, h).y);
  LabelTotalPercent.X = 0;
  progressWidth = static_cast<float>(w - 20);
  RefreshCurrentProgress();
  RefreshTotalProgress();
}

void TForm2::TimerAniRotateTimer() {
  const logic::CloseTurn turn = logic::StepCloseTurn({ImgBtnQuit.RotationAngle, quitSpinIn, quitSpinOut});
  ImgBtnQuit.RotationAngle = turn.angle;
  quitSpinIn = turn.spinIn;
  quitSpinOut = turn.spinOut;

  if (!downloadAniOn) return;
  if (totalPercent != aniPercentSeen) {
    aniFrame = logic::SpinnerFrame(totalPercent);
    aniPercentSeen = totalPercent;
    if (aniFrame != aniFrameShown) {
      char name[32];
      std::snprintf(name, sizeof name, "\\downloadper_%d.png", aniFrame);
      // A frame that fails to load leaves aniFrameShown, so the next change
      // of the percentage tries again; the error goes to the loop's display.
      try {
        ImgDownLoadAni.Bitmap.LoadFromFile(logic::Narrow(resDir) + name);
      } catch (const std::exception& e) {
        if (!options.headless) throw;
        // Nobody can mend a headless run's pictures, and what it waits for
        // goes on without a word: it ends here, whatever step is due.
        downloadAniOn = false;
        CloseForError(std::string("a spinner picture cannot be loaded: ") + e.what());
        return;
      }
      aniFrameShown = aniFrame;
    }
  }
  ImgDownLoadAni.RotationAngle = logic::StepSpinnerAngle(ImgDownLoadAni.RotationAngle);
}
