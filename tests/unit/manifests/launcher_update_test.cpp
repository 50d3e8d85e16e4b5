/*
 * Checks which listed names count as the launcher copy waiting in the LoadUpdate folder.
 */
#include "launcher/logic/manifests/launcher_update.h"

#include <gtest/gtest.h>

namespace {

TEST(LauncherUpdateCopy, NamesOnlyTheCopyTheLoaderLooksFor) {
  struct Case {
    const char* fileName;
    bool isCopy;
  };
  // Either slash, doubled slashes and a leading ".\\" are accepted. An extra folder before or
  // after LoadUpdate, a longer file name or a folder name in other case is not.
  for (const Case& c : {Case{"LoadUpdate\\VEQ_KAJ_Launcher.exe", true}, Case{"LoadUpdate/VEQ_KAJ_Launcher.exe", true},
                        Case{".\\LoadUpdate\\\\VEQ_KAJ_Launcher.exe", true}, Case{"VEQ_KAJ_Launcher.exe", false},
                        Case{"LoadUpdate\\VEQ_KAJ_Launcher.exe.bak", false}, Case{"LoadUpdate\\", false},
                        Case{"data\\LoadUpdate\\VEQ_KAJ_Launcher.exe", false},
                        Case{"LoadUpdate\\sub\\VEQ_KAJ_Launcher.exe", false},
                        Case{"loadupdate\\VEQ_KAJ_Launcher.exe", false}, Case{"", false}}) {
    EXPECT_EQ(logic::IsLauncherUpdateCopy(c.fileName), c.isCopy) << c.fileName;
  }
}

}  // namespace
