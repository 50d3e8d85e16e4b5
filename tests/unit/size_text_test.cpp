/*
 * Checks byte counts against their display text, mainly at the borders between units.
 */
#include <gtest/gtest.h>

#include "launcher/manifests/update_planning.h"

namespace {

// The unit is chosen before rounding, hence "1024.00 MB", and negative counts are never scaled.
TEST(FormatSizeText, UnitsInStepsOf1024WithTwoDecimals) {
  constexpr int64_t kTB = 1024LL * 1024 * 1024 * 1024;
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0.00 B"},
      {1023, "1023.00 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1073741823, "1024.00 MB"},  // just below 1 GiB rounds up in MB
      {1073741824, "1.00 GB"},
      {5000000000LL, "4.66 GB"},
      {kTB, "1.00 TB"},
      {1024 * kTB, "1024.00 TB"},  // nothing above TB
      {3072 * kTB, "3072.00 TB"},
      {-1, "-1.00 B"},
      {-4096, "-4096.00 B"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatSizeText(bytes), text) << bytes;
}

}  // namespace
