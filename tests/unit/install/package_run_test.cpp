#include "launcher/logic/install/package_run.h"

#include <gtest/gtest.h>

TEST(PackageRun, ElevationSettingTexts) {
  const std::pair<const char*, std::optional<Elevation>> cases[] = {
      {"", Elevation::None},       {"none", Elevation::None}, {"NONE", Elevation::None},
      {"pkexec", Elevation::Pkexec}, {"PkExec", Elevation::Pkexec}, {"sudo", std::nullopt},
      {"pkexec ", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseElevation(text), expected) << text;
}
