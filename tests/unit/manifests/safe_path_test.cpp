#include "launcher/logic/manifests/safe_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/logic_sandbox.h"

namespace {

using manifest_test::Sandbox;

// A launcher folder inside the sandbox, with links that lead in and out.
struct LauncherFolder {
  Sandbox box;
  std::string folder = box.path("game/");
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
    EXPECT_EQ(logic::ResolveInside(game.folder, path), game.folder + path) << path;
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

TEST(SafePath, RefusalNamesTheActionThePathAndTheReason) {
  LauncherFolder game;
  EXPECT_FALSE(logic::RefusePathOutside(game.folder, "data/a.pak", "delete").has_value());
  const std::optional<logic::PathRefusal> refusal = logic::RefusePathOutside(game.folder, "../secret.txt", "delete");
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->action, "delete");
  EXPECT_EQ(refusal->path, "../secret.txt");
  EXPECT_EQ(refusal->reason, "parent folder component");
}

}  // namespace
