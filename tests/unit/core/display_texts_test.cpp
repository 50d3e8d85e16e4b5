/*
 * Checks two text formatters against tables of exact strings, with the input printed when a row
 * fails. Spaces at either end of the version texts are part of what is compared.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "launcher/logic/core/display_texts.h"

namespace {

TEST(FormatSizeText, UnitsInStepsOf1024WithTwoDecimals) {
  constexpr int64_t kTB = 1024LL * 1024 * 1024 * 1024;
  // The unit is chosen before rounding: 1073741823 is still below 1 GiB, so it is shown as
  // 1023.999... MB, which rounds to 1024.00. Negative sizes stay in bytes however large, as -4096
  // shows.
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
  for (const auto& [bytes, text] : cases) EXPECT_EQ(logic::FormatSizeText(bytes), text) << bytes;
}

}  // namespace

namespace {

TEST(VersionText, EveryKindReadsMajorMinorPatch) {
  // The code splits as code / 10000, code / 100 % 100 and code % 100, so 1234567 gives 123.45.67.
  const std::tuple<logic::VersionTextKind, int32_t, const char*> cases[] = {
      {logic::VersionTextKind::Installed, 10201, "Client Packet V1.2.1 "},
      {logic::VersionTextKind::Update, 10300, "Update Version 1.3.0 "},
      {logic::VersionTextKind::Install, 10200, "Install Version 1.2.0 "},
      {logic::VersionTextKind::Target, 10201, " Version 1.2.1"},
      {logic::VersionTextKind::Installed, 5, "Client Packet V0.0.5 "},
      {logic::VersionTextKind::Target, 2147483647, " Version 214748.36.47"},
      {logic::VersionTextKind::Update, 1234567, "Update Version 123.45.67 "},
  };
  for (const auto& [kind, code, text] : cases) EXPECT_EQ(logic::VersionText(kind, code), text) << code;
}

}  // namespace
