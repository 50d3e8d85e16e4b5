#pragma once
// How long a failed step waits before it is tried again: the design's two
// ticks after the first failure, then twice as long after each further one
// up to about a minute, spread by a little jitter so that the players whom
// one broken server failed at the same moment do not all come back at once.
#include <cstdint>

namespace logic {

inline constexpr int32_t kRetryDelayCeiling = 60;

// The ticks before try `failedTries` + 1 (failedTries >= 1). `jitter` in
// [0, 1) moves a delay past the first by up to a fifth of it either way,
// never above kRetryDelayCeiling.
int32_t RetryDelayTicks(int32_t failedTries, double jitter);

}  // namespace logic
