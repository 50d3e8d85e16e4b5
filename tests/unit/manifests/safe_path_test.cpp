#include "launcher/logic/manifests/safe_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "launcher/logic/core/port_settings.h"
#include "platform/os/codepage.h"
#include "platform/os/path.h"
#include "tests/support/code_page_scope.h"
#include "tests/support/logic_sandbox.h"

namespace {

using manifest_test::Sandbox;

// A launcher folder inside the sandbox, with links that lead in and out.
struct LauncherFolder {
  Sandbox box;
  os::AnsiPath folder = box.ansi("game/");
  LauncherFolder() {
    box.Write("game/data/a.pak", "a");
    box.Write("secret.txt", "s");
    EXPECT_EQ(::symlink(box.path("").c_str(), box.path("game/out").c_str()), 0);
    EXPECT_EQ(::symlink(box.path("secret.txt").c_str(), box.path("game/secret.lnk").c_str()), 0);
    EXPECT_EQ(::symlink("data", box.path("game/in").c_str()), 0);
    EXPECT_EQ(::symlink(".", box.path("game/self").c_str()), 0);
    EXPECT_EQ(::symlink(box.path("created-outside.txt").c_str(), box.path("game/dangling").c_str()), 0);
  }
};

TEST(SafePath, PathsThatStayInside) {
  LauncherFolder game;
  for (const char* path : {"a.txt", "data/a.pak", "data\\a.pak", "data/new/deeper/x.bin", "./x", "data//a.pak",
                           "in/a.pak", "in/new.bin", "self/x", "...", "..x", "x..", "数据/文件.pak"}) {
    EXPECT_EQ(logic::OutsidePathReason(game.folder, path), "") << path;
    EXPECT_EQ(logic::ResolveInside(game.folder, path), game.folder.text() + path) << path;
  }
}

TEST(SafePath, PathsThatAreRefused) {
  LauncherFolder game;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty path"},
      {std::string("a\0b", 3), "zero byte in the path"},
      {"/etc/passwd", "absolute path"},
      {"\\windows\\x", "absolute path"},
      {"C:\\game\\x", "absolute path (drive)"},
      {"c:x", "absolute path (drive)"},
      {"..", "parent folder component"},
      {"../secret.txt", "parent folder component"},
      {"data/../../secret.txt", "parent folder component"},
      {"data\\..\\a.pak", "parent folder component"},  // refused even though it stays inside
      {".", "names the launcher folder itself"},
      {"./", "names the launcher folder itself"},
      {"self", "names the launcher folder itself"},
      {"out/secret.txt", "resolves outside the launcher folder"},
      {"out/new/file.bin", "resolves outside the launcher folder"},
      {"out\\secret.txt", "resolves outside the launcher folder"},
      {"secret.lnk", "resolves outside the launcher folder"},
      {"dangling", "link to a missing target"},
      {"dangling/x", "link to a missing target"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(logic::OutsidePathReason(game.folder, path), reason) << path;
    EXPECT_FALSE(logic::IsInsideLauncherFolder(game.folder, path)) << path;
    EXPECT_FALSE(logic::ResolveInside(game.folder, path).has_value()) << path;
  }
}

TEST(SafePath, TheLaunchersOwnFilesAreReservedAtTheTopOfItsFolderOnly) {
  LauncherFolder game;
  game.box.Write("game/Version.txt", "1");
  const std::string reserved = logic::kReservedNameReason;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"api_url.txt", reserved},
      {"VEQ_Launcher.settings", reserved},
      {"Version.txt", reserved},
      {"ComboError.log", reserved},
      {"Luancher.log", reserved},
      {"VEQ_Loader.exe", reserved},
      {"VEQ_KAJ_Launcher.exe", reserved},
      {"VEQ_Signing.state", reserved},
      {"VERSION.TXT", reserved},
      {"veq_launcher.SETTINGS", reserved},
      {"./Api_Url.txt", reserved},
      {".\\VEQ_Loader.exe", reserved},
      {"Version.txt/", reserved},
      {"ComboError.log\\x", reserved},  // would turn the log into a folder
      {"self/Version.txt", reserved},     // through a link to the folder
      {"self\\self/api_url.txt", reserved},
      // The kept bytes of an unfinished download and their record, in any
      // folder: a list that wrote them would feed a later try its bytes.
      {"data\\maps\\.a.bin.~kept", reserved},
      {"data/.a.bin.~KEPT.rec", reserved},
      {".game.bin.~kept", reserved},
      // Not the launcher's own: the same names elsewhere, look-alikes, the
      // files the launcher writes for the game client, the waiting launcher.
      {"data/Version.txt", ""},
      {"in/Version.txt", ""},
      {"Version.txt.bak", ""},
      {"Version", ""},
      {"VEQ_Launcher.CFG", ""},
      {"ip.txt", ""},
      {"fileList.txt", ""},
      {"LoadUpdate\\VEQ_KAJ_Launcher.exe", ""},
      {"data/a.bin.~kept", ""},
      {"data/.a.bin.~kept.old", ""},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(logic::OutsidePathReason(game.folder, path), reason) << path;
    EXPECT_EQ(logic::ResolveInside(game.folder, path).has_value(), reason.empty()) << path;
  }
  // The pure check sees only the name, not the links.
  EXPECT_EQ(logic::ReservedNameReason("VEQ_KAJ_LAUNCHER.EXE"), reserved);
  EXPECT_EQ(logic::ReservedNameReason("self/Version.txt"), "");
  EXPECT_EQ(logic::ReservedNameReason(""), "");
}

TEST(SafePath, RefusalNamesTheActionThePathAndTheReason) {
  LauncherFolder game;
  EXPECT_FALSE(logic::RefusePathOutside(game.folder, "data/a.pak", "delete").has_value());
  const std::optional<logic::PathRefusal> refusal = logic::RefusePathOutside(game.folder, "../secret.txt", "delete");
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->action, "delete");
  EXPECT_EQ(refusal->path, "../secret.txt");
  EXPECT_EQ(refusal->reason, "parent folder component");
}

// A launcher folder with a Chinese name under GBK: given as the file system
// names it (the publisher's site) or as the launcher names it (GBK bytes),
// the folder checked is that one, so a link out of it is still found.
TEST(SafePath, AChineseFolderUnderGbkIsCheckedWhereItIsInEitherKind) {
  Sandbox box;
  box.Write("游戏/数据/a.pak", "a");
  box.Write("secret.txt", "s");
  ASSERT_EQ(::symlink(box.path("").c_str(), box.path("游戏/out").c_str()), 0);
  testing_support::CodePageScope gbk("GBK");
  const os::NativePath native(box.path("游戏/"));
  const std::optional<std::string> ansi = os::Utf8ToAnsi(native.str());
  ASSERT_TRUE(ansi);
  ASSERT_NE(*ansi, native.str());
  const std::string data = "\xca\xfd\xbe\xdd\\a.pak";  // 数据\a.pak
  EXPECT_EQ(logic::OutsidePathReason(native, data), "");
  EXPECT_EQ(logic::OutsidePathReason(native, "out/secret.txt"), "resolves outside the launcher folder");
  EXPECT_EQ(logic::OutsidePathReason(os::AnsiPath(*ansi), data), "");
  EXPECT_EQ(logic::OutsidePathReason(os::AnsiPath(*ansi), "out/secret.txt"), "resolves outside the launcher folder");
  EXPECT_EQ(logic::ResolveInside(os::AnsiPath(*ansi), data), *ansi + data);
}

// The check judges the name the file system receives. Under UTF-7, which the
// launcher refuses as its code page, "+AC4ALgAv-x" is "../x": even so it is
// never let through, and no setting can make UTF-7 the code page.
TEST(SafePath, TheConvertedNameIsCheckedAndAStatefulCodePageIsRefused) {
  LauncherFolder game;
  {
    testing_support::CodePageScope utf7("UTF-7", testing_support::CodePageScope::Unchecked{});
    ASSERT_EQ(os::ToNative(os::AnsiPath("+AC4ALgAv-x")).str(), "../x");
    EXPECT_EQ(logic::OutsidePathReason(game.folder, "+AC4ALgAv-x"), "parent folder component");
    EXPECT_EQ(logic::OutsidePathReason(game.folder, "+AC8-etc/passwd"), "absolute path");
    EXPECT_EQ(logic::OutsidePathReason(game.folder, "+AFY-ersion.txt"), logic::kReservedNameReason);
  }
  EXPECT_FALSE(os::SetAnsiCodePage("UTF-7"));
  const logic::PortSettingsReading saved = logic::ParsePortSettings("code_page = UTF-7\n");
  EXPECT_EQ(saved.settings.codePage, "UTF-8");
  ASSERT_EQ(saved.problems.size(), 1u);
  EXPECT_NE(saved.problems[0].find("code_page wants a code page in which every byte below 0x80 stands for itself"),
            std::string::npos)
      << saved.problems[0];
}

}  // namespace

