/*
 * Turns the number of finished commands and the time spent into a fraction and a progress line,
 * taking the rest to run at the pace so far.
 */
#include "launcher/logic/install/restore_progress.h"

#include <cstdio>

namespace logic {

std::string FormatEta(int64_t seconds) {
  const int64_t minutes = seconds / 60;
  char text[32];
  // The minutes are already cut to whole ones, so 659 seconds still give "10 min." and 660 give an
  // empty text.
  if (minutes > 10) return std::string();
  if (minutes >= 1) {
    std::snprintf(text, sizeof text, "%lld min.", static_cast<long long>(minutes));
  } else {
    std::snprintf(text, sizeof text, "%lld sec.", static_cast<long long>(seconds));
  }
  return text;
}

RestoreProgress ComputeRestoreProgress(int32_t commandIndex, int32_t commandCount, int64_t elapsedSeconds) {
  RestoreProgress progress;
  double f = static_cast<double>(commandIndex) / commandCount;
  if (f >= 1) f = 1;
  progress.fraction = f;
  progress.percent = static_cast<int32_t>(f * 100);
  char text[96];
  std::snprintf(text, sizeof text, "Unpacks %.1f %%  ", f * 100);
  progress.text = text;
  if (f > 0.5) {
    // Time spent times the share left over the share done: 90 seconds at 0.75 leave 30.
    const auto secondsLeft = static_cast<int64_t>(static_cast<double>(elapsedSeconds) * (1 - f) / f);
    const std::string eta = FormatEta(secondsLeft);
    if (eta.size() > 1) {
      std::snprintf(text, sizeof text, "Unpacks %.1f %%  ETA: %s", f * 100, eta.c_str());
      progress.text = text;
    }
  }
  return progress;
}

}  // namespace logic
