// Progress and speed display of downloads; it comes with the download
// engine. Headless runs have nothing to show until then.
#include "launcher/core/downloaddemo.h"

void TForm2::ShowDownloadVisuals(bool show) { (void)show; }

void TForm2::UpdateCurrentProgress(int percent) { (void)percent; }

void TForm2::UpdateTotalProgress(int percent) { (void)percent; }

void TForm2::UpdatePlayHint() {}

namespace {
// The bar's share of its maximum, held to 0..1; an empty maximum shows 0.
float BarFraction(const ui::TProgressBar& bar) {
  if (bar.Max <= 0) return 0;
  const float f = bar.Value / bar.Max;
  return f >= 1 ? 1 : (f < 0 ? 0 : f);
}
}  // namespace

// Only the widths for now; the byte counters come with the download display.
void TForm2::RefreshCurrentProgress() {
  ImageCurrentBG.Width = static_cast<float>(static_cast<int>(progressWidth * BarFraction(ProgressBarCurrent)));
}

void TForm2::RefreshTotalProgress() {
  ImageTotalBG.Width = static_cast<float>(static_cast<int>(progressWidth * BarFraction(ProgressBarTotal)));
}

