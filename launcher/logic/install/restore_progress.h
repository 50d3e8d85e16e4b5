#pragma once
// The progress text of a running restore and its estimate of the time left.
#include <cstdint>
#include <string>

namespace logic {

// "%d min." from 1 to 10 minutes, "%d sec." below a minute, and an empty
// text above 10 minutes, where an estimate means little.
std::string FormatEta(int64_t seconds);

// After a batch: the fraction done (commandIndex / commandCount, at most 1)
// and the text "Unpacks %.1f %%  ", followed by "ETA: " and the estimate
// once more than half is done and the estimate is shown. `commandCount` is
// above 0.
struct RestoreProgress {
  double fraction = 0;
  int32_t percent = 0;  // fraction x 100, truncated
  std::string text;
};
RestoreProgress ComputeRestoreProgress(int32_t commandIndex, int32_t commandCount, int64_t elapsedSeconds);

}  // namespace logic
