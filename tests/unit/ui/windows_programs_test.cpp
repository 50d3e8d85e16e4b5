// Windows programs among the game's files, the runner setting, and the
// command lines that start a Windows client or prepare the runner's prefix.
#include "launcher/logic/ui/windows_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher/logic/core/port_settings.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

// A DOS stub with its PE header at `offset`.
std::string Image(uint32_t offset, std::string_view signature = std::string_view("PE\0\0", 4)) {
  // At least 64 bytes are needed for the offset field at 0x3C to 0x3F to exist. Image(0x40) has 68
  // bytes and Image(0x80) has 132.
  std::string bytes(std::max<size_t>(offset + 4, 64), '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The DOS header stores the offset lowest byte first: 0x10000 becomes 00 00 01 00.
  for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<char>(offset >> (8 * i));
  bytes.replace(offset, 4, signature);
  return bytes;
}

TEST(WindowsPrograms, APeHeaderWhereTheDosHeaderPointsMakesAWindowsProgram) {
  struct Case {
    std::string name;
    std::string bytes;
    bool windows;
  };
  std::string farHeader = Image(0x10000);
  std::string pointsPastTheEnd = Image(0x80);
  // Of the 132 bytes 130 remain, so the offset field still points at 0x80 but only the letters PE
  // are left of the four byte signature.
  pointsPastTheEnd.resize(0x82);
  // The offset 0x7FFFFFFF in one row is the largest signed 32-bit number, so a bounds check that
  // adds to it in that type would overflow. The script row has both marks in its text, but not
  // where the format wants them.
  const std::vector<Case> cases = {
      {"usual header", Image(0x80), true},
      {"header far behind the stub", farHeader, true},
      {"header right after the offset field", Image(0x40), true},
      {"no PE signature", Image(0x80, "NE\0\0"), false},
      {"a DOS program", Image(0x80, "\0\0\0\0"), false},
      {"offset past the end", pointsPastTheEnd, false},
      {"offset beyond any program's", Image(0x80).replace(0x3C, 4, "\xff\xff\xff\x7f"), false},
      {"ELF program", "\x7f" "ELF" + std::string(100, '\0'), false},
      {"script", "#!/bin/sh\necho MZ PE\n", false},
      {"too short", "MZ", false},
  };
  os::TempFolder dir;
  for (const Case& c : cases) {
    // The same bytes go through the check in memory and the check on a file, which must agree in
    // every case.
    EXPECT_EQ(logic::IsWindowsProgramImage(c.bytes), c.windows) << c.name;
    testing_support::WriteBytes(dir.path() + "f.exe", c.bytes);
    EXPECT_EQ(logic::IsWindowsProgramFile(os::NativePath(dir.path() + "f.exe")), c.windows) << c.name;
  }
  // A file that cannot be read is simply not a Windows program.
  EXPECT_FALSE(logic::IsWindowsProgramFile(os::NativePath(dir.path() + "missing.exe")));
}

// A program whose optional header begins with `magic` (0x10b: PE32).
std::string ProgramWithMagic(uint16_t magic, size_t cutAt = std::string::npos) {
  std::string bytes = Image(0x80);
  // The signature takes 4 bytes and the file header 20, so the optional header starts at 0x80 + 24
  // and its magic fills the last two of these 154 bytes.
  bytes.resize(0x80 + 24 + 2, '\0');
  // The low byte comes first: 0x10b is stored as 0b 01. PE32+ with 0x20b differs only in the
  // second byte, so both must be compared.
  bytes[0x80 + 24] = static_cast<char>(magic & 0xff);
  bytes[0x80 + 25] = static_cast<char>(magic >> 8);
  // Cutting at 0x80 + 25 keeps the 0b and drops the 01, which must not be read from beyond the
  // end.
  if (cutAt != std::string::npos) bytes.resize(cutAt);
  return bytes;
}

TEST(WindowsPrograms, OnlyAPe32ProgramIsA32BitOne) {
  const std::pair<std::string, bool> cases[] = {
      {ProgramWithMagic(0x10b), true},
      {ProgramWithMagic(0x20b), false},             // PE32+
      {ProgramWithMagic(0x10b, 0x80 + 25), false},  // ends inside the magic
      {ProgramWithMagic(0x107), false},             // a ROM image
      {"\x7f" "ELF" + std::string(200, '\x0b'), false},
  };
  os::TempFolder dir;
  for (const auto& [bytes, is32] : cases) {
    // The size helps to tell a failing row: the cut program has 153 bytes, the whole ones 154 and
    // the ELF one 204.
    EXPECT_EQ(logic::IsWindows32BitProgramImage(bytes), is32) << bytes.size();
    testing_support::WriteBytes(dir.path() + "f.exe", bytes);
    EXPECT_EQ(logic::IsWindows32BitProgramFile(os::NativePath(dir.path() + "f.exe")), is32) << bytes.size();
  }
}

// Wine writes the prefix's architecture into system.reg; a 64-bit prefix
// made while wine had no 32-bit part has no syswow64 system.
TEST(WindowsPrograms, A64BitPrefixWithoutItsSyswow64SystemLacksThe32BitHalfUntilUpdated) {
  struct Case {
    const char* what;
    const char* registry;  // nullptr: none
    bool syswow64;
    bool lacks;
  };
  // Only the first row lacks something: its registry says win64 and there is no syswow64. A 32-bit
  // prefix has no such folder by design, and without a registry there is no prefix to judge yet.
  const Case cases[] = {
      {"64-bit, no 32-bit system", "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n", false, true},
      {"64-bit with it", "WINE REGISTRY Version 2\n\n#arch=win64\n", true, false},
      {"32-bit prefix", "WINE REGISTRY Version 2\n\n#arch=win32\n", false, false},
      {"no registry yet", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own folder, so a registry or a DLL from an earlier row cannot influence
    // the next one.
    os::TempFolder dir;
    if (c.registry != nullptr) testing_support::WriteBytes(dir.path() + "system.reg", c.registry);
    if (c.syswow64) {
      std::filesystem::create_directories(dir.path() + "drive_c/windows/syswow64");
      testing_support::WriteBytes(dir.path() + "drive_c/windows/syswow64/kernel32.dll", "MZ");
    }
    EXPECT_EQ(logic::WinePrefixLacks32BitSystem(dir.path()), c.lacks);
  }
  os::TempFolder dir;
  // Wine compares this file with its own setup data when it starts a prefix and runs the update if
  // they do not match. Removing the file is therefore the request.
  testing_support::WriteBytes(dir.path() + ".update-timestamp", "1700000000\n");
  EXPECT_TRUE(logic::RequestWinePrefixUpdate(dir.path()));
  EXPECT_FALSE(testing_support::PathExists(dir.path() + ".update-timestamp"));
  // The second call succeeds because the wanted state, no timestamp file, is already there.
  EXPECT_TRUE(logic::RequestWinePrefixUpdate(dir.path()));  // nothing to remove
}

TEST(WindowsPrograms, TheRunnerSettingIsAutoNoneOrACommandFoundInPath) {
  // The four lines cover a quoted command, a prefix, a runner given with a folder and an empty
  // runner. The last two are reported and ignored, so the command of the first line stays in
  // force.
  const logic::PortSettingsReading r = logic::ParsePortSettings(
      "runner = \"my runner\" --fast  \"a b\"\n"
      "wine_prefix = /srv/prefix\n"
      "runner = /opt/wine/bin/wine\n"
      "runner =\n");
  EXPECT_EQ(r.settings.runner.kind, logic::RunnerSetting::Kind::Command);
  // Quotes keep words with spaces together, and the two spaces before the last word do not create
  // an empty argument.
  EXPECT_EQ(r.settings.runner.command, (std::vector<std::string>{"my runner", "--fast", "a b"}));
  EXPECT_EQ(r.settings.winePrefix, "/srv/prefix");
  EXPECT_EQ(r.problems, (std::vector<std::string>{
                            "VEQ_Launcher.settings line 3: runner wants a program found in PATH, named without a "
                            "folder, not \"/opt/wine/bin/wine\"; ignored",
                            "VEQ_Launcher.settings line 4: runner wants auto, none or a command line such as wine, "
                            "not \"\"; ignored"}));
  // Upper and lower case do not matter for the keywords, and the last line needs no line end.
  EXPECT_EQ(logic::ParsePortSettings("runner = NONE").settings.runner.kind, logic::RunnerSetting::Kind::None);
  // When several lines are valid the later one wins, here Auto over none.
  const logic::PortSettings defaults = logic::ParsePortSettings("runner = none\nrunner = Auto\n").settings;
  EXPECT_EQ(defaults.runner.kind, logic::RunnerSetting::Kind::Auto);
  EXPECT_EQ(defaults.winePrefix, "WinePrefix");
  // A relative prefix is placed below the game's folder and an absolute one is kept. Both come
  // back with a slash at the end, so file names can be appended directly.
  EXPECT_EQ(logic::WinePrefixPath("/games/veq/", defaults.winePrefix), "/games/veq/WinePrefix/");
  EXPECT_EQ(logic::WinePrefixPath("/games/veq/", "/srv/prefix"), "/srv/prefix/");
}

TEST(WindowsPrograms, TheClientGetsItsArgumentAfterTheRunnerAndThePrefixInItsEnvironment) {
  const std::vector<std::string> installed = {"wine64", "my runner"};
  // Takes the place of the search through PATH. An empty string means not found, and the explicit
  // std::string() gives both returns the same type.
  auto findOnPath = [&](const std::string& name) {
    for (const std::string& have : installed) {
      if (have == name) return "/usr/bin/" + name;
    }
    return std::string();
  };
  const std::string client = "/games/veq/VEQ_English.exe";
  // auto takes wine64 when there is no plain wine.
  const auto automatic = logic::BuildRunnerStart({}, client, {"0108"}, "/games/veq/WinePrefix/", findOnPath);
  ASSERT_TRUE(automatic);
  EXPECT_EQ(automatic->program, "/usr/bin/wine64");
  // The first argument is the runner's name as it was looked up, not its full path, followed by
  // the client and then the client's own argument.
  EXPECT_EQ(automatic->args, (std::vector<std::string>{"wine64", client, "0108"}));
  // The prefix was passed with a slash at the end, but the variable holds it without one.
  EXPECT_EQ(automatic->environment.at("WINEPREFIX"), "/games/veq/WinePrefix");
  EXPECT_TRUE(automatic->wine);
  // Without wineserver the preparation is wineboot alone; with it, the wait
  // for the server's end follows, in the same prefix.
  std::vector<logic::RunnerStart> steps = logic::PrefixPreparation(*automatic, findOnPath);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].program, "/usr/bin/wine64");
  EXPECT_EQ(steps[0].args, (std::vector<std::string>{"wine64", "wineboot", "--init"}));
  // The preparation must see the same WINEPREFIX as the client; otherwise wine would set up its
  // default prefix instead.
  EXPECT_EQ(steps[0].environment, automatic->environment);
  // This lookup finds every name, so wineserver is available and the second step appears.
  steps = logic::PrefixPreparation(*automatic, [](const std::string& name) { return "/opt/bin/" + name; });
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].program, "/opt/bin/wineserver");
  EXPECT_EQ(steps[1].args, (std::vector<std::string>{"wineserver", "-w"}));
  EXPECT_EQ(steps[1].environment, automatic->environment);

  const logic::RunnerSetting own{logic::RunnerSetting::Kind::Command, {"my runner", "--fast"}};
  const auto custom = logic::BuildRunnerStart(own, client, {"0108"}, "/p/", findOnPath);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->program, "/usr/bin/my runner");
  // The user's own words come first and in their order, so options such as --fast go to the runner
  // and not to the client.
  EXPECT_EQ(custom->args, (std::vector<std::string>{"my runner", "--fast", client, "0108"}));
  EXPECT_FALSE(custom->wine);

  // No runner to be had: the caller says what to install.
  const logic::RunnerSetting missing{logic::RunnerSetting::Kind::Command, {"wine-staging"}};
  // Three ways to end without a runner: a command that is not found, the setting none, and auto
  // when no wine is installed.
  EXPECT_FALSE(logic::BuildRunnerStart(missing, client, {"0108"}, "/p/", findOnPath));
  EXPECT_FALSE(logic::BuildRunnerStart({logic::RunnerSetting::Kind::None, {}}, client, {}, "/p/", findOnPath));
  EXPECT_FALSE(logic::BuildRunnerStart({}, client, {}, "/p/", [](const std::string&) { return std::string(); }));
  // The text has to name both the client and the command that was not found, so the user can see
  // which setting failed.
  const std::string text = logic::NoRunnerText("VEQ_English.exe", missing);
  EXPECT_NE(text.find("VEQ_English.exe is a Windows program"), std::string::npos) << text;
  EXPECT_NE(text.find("wine-staging"), std::string::npos) << text;
  EXPECT_NE(text.find("install wine"), std::string::npos) << text;
}

TEST(WindowsPrograms, APrefixNeedsPreparationUntilWineHasWrittenItsRegistry) {
  os::TempFolder dir;
  // A missing folder and an empty one are treated alike, since neither contains system.reg.
  EXPECT_TRUE(logic::WinePrefixNeedsPreparation(dir.path() + "missing/"));
  EXPECT_TRUE(logic::WinePrefixNeedsPreparation(dir.path()));
  testing_support::WriteBytes(dir.path() + "system.reg", "WINE REGISTRY Version 2\n");
  EXPECT_FALSE(logic::WinePrefixNeedsPreparation(dir.path()));
}

}  // namespace
