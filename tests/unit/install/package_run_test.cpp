/*
 * Checks which elevation texts a package run accepts, and how its program and argument list are
 * built from a path and the extract switches.
 */
#include "launcher/logic/install/package_run.h"

#include <gtest/gtest.h>

TEST(PackageRun, OnlyThePlayersOwnRightsAreAccepted) {
  for (const char* text : {"none", "NONE", "None"}) EXPECT_EQ(logic::ElevationRefusal(text), "") << text;
  // Root extracting into a folder the player owns: refused with its reason.
  for (const char* text : {"pkexec", "PkExec"}) {
    EXPECT_NE(logic::ElevationRefusal(text).find("is refused: a package run as root"), std::string::npos) << text;
  }
  // Case is ignored but blanks are not: "pkexec " with its trailing blank counts as an unknown
  // text, like the empty one.
  for (const char* text : {"", "sudo", "pkexec ", "runas"}) EXPECT_EQ(logic::ElevationRefusal(text), "wants none") << text;
}

TEST(PackageRun, ThePackageItselfIsStartedWithTheSwitchesAsArguments) {
  const logic::PackageStart start = logic::BuildPackageStart(os::NativePath("/games/x/setup.exe"), logic::kExtractSwitches);
  EXPECT_EQ(start.program.str(), "/games/x/setup.exe");
  EXPECT_EQ(start.args, (std::vector<std::string>{"/games/x/setup.exe", "-y", "-aoa"}));
}
