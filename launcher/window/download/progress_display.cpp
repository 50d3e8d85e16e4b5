// What the player sees of a download: the part's speed line, the current
// file and total progress, the percent label, the widths of the two progress
// images, the spinner and the Play button's hint. Main thread only.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/logic/download/download_values.h"
#include "platform/rtl/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

namespace {

// The part's average speed is shown once the part is past this share...
constexpr float kSpeedLinePercent = 10.0f;
// ...and changes at most this often.
constexpr uint32_t kSpeedLineMs = 500;

// The fraction of a unit is dropped: a progressWidth of 300 at a bar fraction of 0.335 gives 100,
// not 100.5.
float ImageWidth(float progressWidth, float value, float maximum) {
  return std::trunc(progressWidth * logic::BarFraction(value, maximum));
}

}  // namespace

// The clock is cut to 32 bits, so a tick can wrap around and means something only as a difference
// from another tick.
uint32_t TForm2::DisplayTick() const {
  // The loop's clock, so that a test's manual clock drives the speed line.
  if (Application != nullptr) return static_cast<uint32_t>(Application->Loop().GetClock().NowMs());
  return rtl::GetTickCount();
}

void TForm2::ShowPartProgress(int32_t part, int32_t bytesRead, int32_t speed, bool* abort) {
  if (part < 0 || part >= logic::kMaxDownloadParts) return;
  ui::TButton* stop = partStopButtons[static_cast<size_t>(part)];
  // A disabled stop button is the request to stop, handed back through abort. It is written before
  // the check below, so the caller gets it even when the bar or label is missing.
  if (abort != nullptr) *abort = stop != nullptr && !stop->Enabled;
  ui::TProgressBar* bar = partProgressBars[static_cast<size_t>(part)];
  ui::TLabel* speedLabel = partSpeedLabels[static_cast<size_t>(part)];
  if (bar == nullptr || speedLabel == nullptr) return;

  bar->Value = static_cast<float>(bytesRead);
  const float partPercent = logic::BarFraction(bar->Value, bar->Max) * 100.0f;
  currentSpeed = speed;
  const uint32_t now = DisplayTick();
  // Up to and including 10 percent the stamp is renewed on each call, so the first text waits
  // until more than 500 ms after the last such call: a stamp of 2000 lets a call at 2501 write,
  // one at 2500 not.
  if (!(partPercent > kSpeedLinePercent)) {
    speedLabelTick = now;
  } else if (now - speedLabelTick > kSpeedLineMs) {
    char text[64];
    std::snprintf(text, sizeof text, "Download %.02f MB/s", currentSpeed / 1024.0 / 1024.0);
    speedLabel->Text = rtl::Utf8ToUtf16(text);
    speedLabelTick = now;
  }
  UpdateCurrentProgress(bytesRead);
}

void TForm2::UpdateCurrentProgress(int32_t value) {
  // Once the download is aborted, late calls leave the bar and the byte counts as they are.
  if (abortDownload) return;
  ProgressBarCurrent.Value = static_cast<float>(value);
  if (ProgressBarCurrent.Value > ProgressBarCurrent.Max) ProgressBarCurrent.Value = ProgressBarCurrent.Max;
  RefreshCurrentProgress();
}

void TForm2::RefreshCurrentProgress() {
  ImageCurrentBG.Width = ImageWidth(progressWidth, ProgressBarCurrent.Value, ProgressBarCurrent.Max);
  const auto barBytes = static_cast<int64_t>(ProgressBarCurrent.Value);
  // Without this reset, a bar set back to zero for the next file would take the previous file's
  // bytes off doneBytes below.
  if (barBytes == 0) lastFileBytes = 0;
  const int64_t previousTotal = doneBytes;
  // Only the change since the last refresh is added: with doneBytes 1000, lastFileBytes 300 and
  // the bar at 500 the sum becomes 1200, and a second refresh at 500 adds nothing.
  doneBytes += barBytes - lastFileBytes;
  lastFileBytes = barBytes;
  // The byte count before this update: the label trails it by one update.
  double share = totalBytes > 0 ? static_cast<double>(previousTotal) / static_cast<double>(totalBytes) : 0.0;
  if (share >= 1) share = 1;
  char text[64];
  std::snprintf(text, sizeof text, " %.1f %% ", share * 100);
  LabelTotalPercent.Text = rtl::Utf8ToUtf16(text);
  totalPercent = static_cast<int32_t>(share * 100);
  ReportWalkProgress();
}

void TForm2::UpdateTotalProgress(int32_t value) {
  ProgressBarTotal.Value = static_cast<float>(value);
  if (ProgressBarTotal.Value > ProgressBarTotal.Max) ProgressBarTotal.Value = ProgressBarTotal.Max;
  RefreshTotalProgress();
}

void TForm2::RefreshTotalProgress() {
  ImageTotalBG.Width = ImageWidth(progressWidth, ProgressBarTotal.Value, ProgressBarTotal.Max);
}

// Both progress images are hidden whichever way this is called; downloadAniOn also decides whether
// ReportWalkProgress reports at all.
void TForm2::ShowDownloadVisuals(bool on) {
  ImageCurrentBG.Visible = false;
  ImageTotalBG.Visible = false;
  Label1.Text.clear();
  ImgDownLoadAni.Visible = on;
  ImageBlank.Visible = on;
  LabelTotalPercent.Visible = on;
  downloadAniOn = on;
}

void TForm2::UpdatePlayHint() {
  UnicodeString hint = LabelNowLanguage.Text + u"\r\n" + LabelGameResolution.Text;
  if (LabelNowFilename.Text.size() >= 2) hint += u"\r\nDownload " + LabelNowFilename.Text;
  ImgBtnPlay.ShowHint = true;
  ImgBtnPlay.Hint = hint;
}

void TForm2::ReportWalkProgress() {
  if (!downloadAniOn || fileTable.empty()) return;
  ui::ProgressLine line;
  line.entries = static_cast<int>(fileTable.size());
  // Entries count from 1, and an index past the end stays on the last: with 5 files, fileIndex 5
  // gives entry 5, read from fileTable[4].
  line.entry = std::min(fileIndex, line.entries - 1) + 1;
  line.fileName = fileTable[static_cast<size_t>(line.entry - 1)].fileName;
  const double share = totalBytes > 0 ? static_cast<double>(doneBytes) / static_cast<double>(totalBytes) : 0.0;
  line.percent = std::clamp(share, 0.0, 1.0) * 100;
  line.bytesPerSecond = currentSpeed > 0 ? currentSpeed : 0;
  // Needs a speed above zero to divide by; 2000 bytes left at 500 a second give 4 seconds.
  if (line.bytesPerSecond > 0 && totalBytes >= doneBytes) line.secondsLeft = (totalBytes - doneBytes) / line.bytesPerSecond;
  line.nowMs = Application != nullptr ? Application->Loop().GetClock().NowMs() : rtl::GetTickCount();
  ui::CurrentBackend().Progress(line);
}
