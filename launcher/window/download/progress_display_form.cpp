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

float ImageWidth(float progressWidth, float value, float maximum) {
  // Both progress images get their width here, cut to a whole number: a progressWidth of 250 at a
  // bar fraction of 0.25 gives 62.
  return std::trunc(progressWidth * logic::BarFraction(value, maximum));
}

}  // namespace

uint32_t TForm2::DisplayTick() const {
  // The loop's clock, so that a test's manual clock drives the speed line.
  if (Application != nullptr) return static_cast<uint32_t>(Application->Loop().GetClock().NowMs());
  return rtl::GetTickCount();
}

void TForm2::ShowPartProgress(int32_t part, int32_t bytesRead, int32_t speed, bool* abort) {
  // A part number outside the arrays is dropped before anything is indexed, and abort keeps the
  // value the caller gave it.
  if (part < 0 || part >= logic::kMaxDownloadParts) return;
  ui::TButton* stop = walk.partStopButtons[static_cast<size_t>(part)];
  if (abort != nullptr) *abort = stop != nullptr && !stop->Enabled;
  ui::TProgressBar* bar = walk.partProgressBars[static_cast<size_t>(part)];
  ui::TLabel* speedLabel = walk.partSpeedLabels[static_cast<size_t>(part)];
  if (bar == nullptr || speedLabel == nullptr) return;

  bar->Value = static_cast<float>(bytesRead);
  const float partPercent = logic::BarFraction(bar->Value, bar->Max) * 100.0f;
  // Kept even when no text is written below, because ReportWalkProgress takes its speed and time
  // left from it.
  walk.currentSpeed = speed;
  const uint32_t now = DisplayTick();
  if (!(partPercent > kSpeedLinePercent)) {
    walk.speedLabelTick = now;
  } else if (now - walk.speedLabelTick > kSpeedLineMs) {
    char text[64];
    // Bytes per second are divided down twice by 1024: a speed of 1572864 shows as "Download 1.50
    // MB/s".
    std::snprintf(text, sizeof text, "Download %.02f MB/s", walk.currentSpeed / 1024.0 / 1024.0);
    speedLabel->Text = rtl::Utf8ToUtf16(text);
    walk.speedLabelTick = now;
  }
  // The part's byte count becomes the current file's value as it stands; nothing is added up over
  // the parts here.
  UpdateCurrentProgress(bytesRead);
}

void TForm2::UpdateCurrentProgress(int32_t value) {
  if (walk.abortDownload) return;
  ProgressBarCurrent.Value = static_cast<float>(value);
  // Capped before the refresh, since the byte counts there are taken from the bar and not from the
  // value passed in.
  if (ProgressBarCurrent.Value > ProgressBarCurrent.Max) ProgressBarCurrent.Value = ProgressBarCurrent.Max;
  RefreshCurrentProgress();
}

void TForm2::RefreshCurrentProgress() {
  ImageCurrentBG.Width = ImageWidth(progressWidth, ProgressBarCurrent.Value, ProgressBarCurrent.Max);
  const auto barBytes = static_cast<int64_t>(ProgressBarCurrent.Value);
  if (barBytes == 0) walk.lastFileBytes = 0;
  const int64_t previousTotal = walk.doneBytes;
  walk.doneBytes += barBytes - walk.lastFileBytes;
  walk.lastFileBytes = barBytes;
  // The byte count before this update: the label trails it by one update.
  const int64_t total = walk.totalBytes;
  // A total of zero or less gives a share of 0 instead of a division by zero.
  double share = total > 0 ? static_cast<double>(previousTotal) / static_cast<double>(total) : 0.0;
  if (share >= 1) share = 1;
  char text[64];
  std::snprintf(text, sizeof text, " %.1f %% ", share * 100);
  LabelTotalPercent.Text = rtl::Utf8ToUtf16(text);
  // The label keeps one decimal while this is cut to a whole number: 250 of 2000 bytes show as
  // 12.5 and are stored as 12.
  totalPercent = static_cast<int32_t>(share * 100);
  // Comes after doneBytes has moved on, so the reported percent includes this update while the
  // label does not.
  ReportWalkProgress();
}

// Unlike UpdateCurrentProgress, this does not look at abortDownload, and it leaves the byte counts
// and the percent label alone.
void TForm2::UpdateTotalProgress(int32_t value) {
  ProgressBarTotal.Value = static_cast<float>(value);
  if (ProgressBarTotal.Value > ProgressBarTotal.Max) ProgressBarTotal.Value = ProgressBarTotal.Max;
  RefreshTotalProgress();
}

void TForm2::RefreshTotalProgress() {
  ImageTotalBG.Width = ImageWidth(progressWidth, ProgressBarTotal.Value, ProgressBarTotal.Max);
}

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
  // The download line is added only for a file name of two characters or more; otherwise the hint
  // ends with the resolution.
  if (LabelNowFilename.Text.size() >= 2) hint += u"\r\nDownload " + LabelNowFilename.Text;
  ImgBtnPlay.ShowHint = true;
  ImgBtnPlay.Hint = hint;
}

void TForm2::ReportWalkProgress() {
  // The empty table must be turned away here: with no entries the index below would come from
  // entries - 1, which is -1.
  if (!downloadAniOn || walk.fileTable.empty()) return;
  ui::ProgressLine line;
  line.entries = static_cast<int>(walk.fileTable.size());
  line.entry = std::min(walk.fileIndex, line.entries - 1) + 1;
  line.fileName = walk.fileTable[static_cast<size_t>(line.entry - 1)].fileName;
  const int64_t total = walk.totalBytes;
  const int64_t done = walk.doneBytes;
  const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  // The byte count can pass the total, so the share is held between 0 and 1: 2100 of 2000 bytes
  // report 100 percent.
  line.percent = std::clamp(share, 0.0, 1.0) * 100;
  line.bytesPerSecond = walk.currentSpeed > 0 ? walk.currentSpeed : 0;
  // With no speed, or with more bytes done than the total, secondsLeft keeps the value it was
  // created with.
  if (line.bytesPerSecond > 0 && total >= done) line.secondsLeft = (total - done) / line.bytesPerSecond;
  line.nowMs = Application != nullptr ? Application->Loop().GetClock().NowMs() : rtl::GetTickCount();
  ui::CurrentBackend().Progress(line);
}
