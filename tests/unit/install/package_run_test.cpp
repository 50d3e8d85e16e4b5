#include "launcher/logic/install/package_run.h"

#include <gtest/gtest.h>

TEST(PackageRun, ElevationSettingTexts) {
  const std::pair<const char*, std::optional<logic::Elevation>> cases[] = {
      {"", logic::Elevation::None},       {"none", logic::Elevation::None}, {"NONE", logic::Elevation::None},
      {"pkexec", logic::Elevation::Pkexec}, {"PkExec", logic::Elevation::Pkexec}, {"sudo", std::nullopt},
      {"pkexec ", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(logic::ParseElevation(text), expected) << text;
}
