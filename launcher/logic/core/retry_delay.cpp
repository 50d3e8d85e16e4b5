/*
 * Turns a count of failed tries into a wait in ticks by capped doubling with jitter.
 */
#include "launcher/logic/core/retry_delay.h"

#include <algorithm>
#include <cmath>

#include "launcher/logic/core/status.h"

namespace logic {

int32_t RetryDelayTicks(int32_t failedTries, double jitter) {
  if (failedTries <= 1) return kStepDelay;
  // Six doublings already pass the ceiling (2 << 6 = 128), and the cap keeps the shift from
  // overflowing. Four failed tries give 2 << 3 = 16, spread to 13 to 19 ticks.
  const int32_t doublings = std::min(failedTries - 1, 6);
  const int32_t base = std::min(kStepDelay << doublings, kRetryDelayCeiling);
  const double spread = base * 0.2 * (std::clamp(jitter, 0.0, 1.0) * 2.0 - 1.0);
  return std::clamp(static_cast<int32_t>(std::lround(base + spread)), kStepDelay, kRetryDelayCeiling);
}

}  // namespace logic
