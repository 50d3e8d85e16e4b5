// Restores driven tick by tick on the restore timer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <thread>

#include "launcher/logic/install/restore_records.h"
#include "tests/support/launcher_fixture.h"
#include "tests/support/wait.h"

namespace {

// The tests build a restore in memory, write it below the launcher folder and drive it by hand.
// File() appends bytes to a part and returns the command that describes them, WriteRestore()
// writes the parts and the packed command list, StartRestore() loads that list, and each Tick()
// lets the window work through a batch. A tick makes up to ten attempts, failed ones included, and
// a restore whose last command used up the batch completes on the next tick. File() calls must
// come before WriteRestore(), and parts_ keeps growing until a test clears it.
std::string Checksum(std::string_view bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  char text[8];
  // Only the low byte of the sum is kept, as two lower-case hex digits: ff, fe and fd add up to
  // 762, which is 0x2fa, and give "fa".
  std::snprintf(text, sizeof text, "%02x", sum & 0xFF);
  return text;
}

// A folder command carries no bytes, so part, offset, size and checksum keep their defaults.
logic::STRUCT_ZUHE_COMMAND Folder(const std::string& sub, const std::string& name) {
  logic::STRUCT_ZUHE_COMMAND c;
  c.kind = logic::kRestoreFolderKind;
  c.subFolder = sub;
  c.name = name;
  return c;
}

unsigned ModeOf(const std::string& path) {
  // The struct starts zeroed, so a path that cannot be read gives mode 0, which matches none of
  // the expected modes.
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask keeps the set-id and sticky bits beside the permissions; with 0777 a surviving set-id
  // bit would go unnoticed.
  return st.st_mode & 07777;
}

// Temporary files of copies made ahead are dot names beside their targets.
std::vector<std::string> DotFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  // The whole tree below `dir` is searched, since a temporary file lies in the folder of its
  // target. Full paths are returned so that a failed comparison names the file.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().rfind('.', 0) == 0) names.push_back(e.path().string());
  }
  return names;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // The search moves on by one character, so overlapping finds count too: "aa" is found twice in
  // "aaa".
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class RestoreTest : public LauncherTest {
 protected:
  // The start timer is switched off so that the window does nothing of its own accord between the
  // steps a test takes.
  TForm2& Window() {
    TForm2& f = Form();
    f.onStartTimer.SetEnabled(false);
    return f;
  }
  // One tick of the 1 ms restore timer.
  void Tick() { Advance(1); }

  // A file command for `bytes`, appended to part file `part` of "pack/game".
  logic::STRUCT_ZUHE_COMMAND File(const std::string& sub, const std::string& name, int32_t part,
                                  const std::string& bytes) {
    // The lookup creates the part when it is new, so even a command for an empty file leaves a
    // part file to be written.
    std::string& data = parts_[part];
    logic::STRUCT_ZUHE_COMMAND c;
    c.kind = logic::kRestoreFileKind;
    c.subFolder = sub;
    c.name = name;
    c.partIndex = part;
    // The offset is the part's length before the bytes are appended, so the append has to come
    // last: "alpha" and then "bravo" in one part give offsets 0 and 5.
    c.offset = static_cast<int64_t>(data.size());
    c.size = static_cast<int64_t>(bytes.size());
    c.checksum = Checksum(bytes);
    data += bytes;
    return c;
  }
  // `base` goes into the packed header and nowhere else, while the parts are written under
  // "pack/game" whatever it says. That lets a test announce a base outside the launcher folder
  // without writing there.
  void WriteRestore(const std::vector<logic::STRUCT_ZUHE_COMMAND>& commands, const std::string& base = "pack/game") {
    // Part files are only ever written below the launcher folder.
    for (const auto& [index, data] : parts_) WriteFile(logic::RestorePartFileName("pack/game", index), data);
    std::string reason;
    const auto image = logic::PackRestoreFile(base, commands, &reason);
    // A failed assertion leaves this helper but not the calling test, which then goes on without a
    // fresh pack/game.rst.
    ASSERT_TRUE(image) << reason;
    WriteFile("pack/game.rst", std::string(image->begin(), image->end()));
  }
  // All files are one byte long and share part 0, so file i lies at offset i and the number of
  // commands alone decides how many ticks are needed.
  std::vector<logic::STRUCT_ZUHE_COMMAND> SmallFiles(int n) {
    std::vector<logic::STRUCT_ZUHE_COMMAND> commands;
    for (int i = 0; i < n; ++i) {
      std::string name = "f";  // appended: g++ 12 warns about "literal" + text at -O3
      name += std::to_string(i);
      commands.push_back(File("many/", name, 0, "x"));
    }
    return commands;
  }
  // A script takes the loader's place and leaves a mark in its working directory. The tests look
  // for the mark in the launcher folder, so the loader has to be started from there.
  void InstallLoaderStandIn() {
    WriteFile("VEQ_Loader.exe", "#!/bin/sh\necho ran > loader-ran.txt\n");
    ASSERT_EQ(::chmod(Path("VEQ_Loader.exe").c_str(), 0755), 0);
  }
  // `index` is the zero-based position of the command that failed; the default fits a test whose
  // second command is the bad one.
  static std::vector<std::string> GiveUpBoxes(const std::string& index = "1") {
    return {"[错误] Retry Restore file ！ " + index, "[错误] Error ！ please reboot launcher "};
  }
  std::string Label1(TForm2& f) { return rtl::Utf16ToUtf8(f.Label1.Text); }
  // Other lines may reach the backend as well, so the reports are filtered by their prefix and
  // keep their order.
  std::vector<std::string> RestoreReports() {
    std::vector<std::string> lines;
    for (const std::string& line : Backend().Reports()) {
      if (line.rfind("restore:", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // Part contents by part number. WriteRestore() does not empty the map, so a test that runs
  // several restores clears it when offsets should start at 0 again.
  std::map<int32_t, std::string> parts_;
};

TEST_F(RestoreTest, AnEmptyRestoreCompletesOnTheFirstTick) {
  TForm2& f = Window();
  WriteRestore({});
  f.StartRestore("pack\\game.rst");
  EXPECT_TRUE(f.TimerRestoreTask.Enabled());
  EXPECT_EQ(f.LabelTotalPercent.Text, u"%0");
  // With no commands there is nothing to fill the batch, so the first tick already finds the
  // restore complete and clears both texts.
  Tick();
  EXPECT_TRUE(f.Label1.Text.empty());
  EXPECT_TRUE(f.LabelTotalPercent.Text.empty());
  EXPECT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  EXPECT_EQ(f.stateDelayTicks, 2);
  EXPECT_FALSE(f.TimerRestoreTask.Enabled());
  EXPECT_TRUE(RestoreReports().empty());
}

TEST_F(RestoreTest, TenCommandsRebuildEveryFileInOneTickAndCompleteOnTheNext) {
  TForm2& f = Window();
  // The first command names this folder; making a folder that exists must leave its contents
  // alone.
  WriteFile("data/old/keep.txt", "here before");
  // The old contents are longer than "alpha", so overwriting in place without cutting the file
  // would leave a visible tail.
  WriteFile("data/maps/a.bin", "stale contents of a");
  const std::string big(700000, 'B');
  std::vector<logic::STRUCT_ZUHE_COMMAND> commands = {
      Folder("data/", "old"),  // exists already
      Folder("data\\", "new\\deep"),
      File("data/maps/", "a.bin", 0, "alpha"),
      File("data\\maps\\", "b.bin", 0, "bravo"),
      File("", "top.txt", 1, "top"),
      File("data/", "empty.bin", 0, ""),
      File("data/big/", "big.bin", 1000, big),
      File("data/", "upper.bin", 0, "\xff\xfe\xfd"),
      File("data/", "c.bin", 1000, "charlie"),
      File("data/", "d.bin", 7, "delta"),
  };
  // Index 7 is upper.bin. Its checksum is compared without regard to case, since the computed text
  // is in small letters.
  commands[7].checksum = "FA";  // the capitals of 0xfa
  ASSERT_EQ(Checksum("\xff\xfe\xfd"), "fa");
  WriteRestore(commands);
  ASSERT_TRUE(Exists("pack/game.1000"));  // four digits
  ASSERT_TRUE(Exists("pack/game.007"));

  f.StartRestore("pack/game.rst");
  Tick();
  // The tenth command uses up the batch, so the index is at the end while the timer still runs and
  // the status has not moved yet.
  EXPECT_EQ(f.restore.commandIndex, 10);
  EXPECT_EQ(Label1(f), "Unpacks 100.0 %  ETA: 0 sec.");
  EXPECT_EQ(f.totalPercent, 100);
  EXPECT_TRUE(f.TimerRestoreTask.Enabled());
  EXPECT_NE(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  Tick();
  EXPECT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  EXPECT_TRUE(f.Label1.Text.empty());

  EXPECT_EQ(ReadFile("data/old/keep.txt"), "here before");
  EXPECT_TRUE(std::filesystem::is_directory(Path("data/new/deep")));
  EXPECT_EQ(ReadFile("data/maps/a.bin"), "alpha");
  EXPECT_EQ(ReadFile("data/maps/b.bin"), "bravo");
  EXPECT_EQ(ReadFile("top.txt"), "top");
  EXPECT_TRUE(Exists("data/empty.bin"));
  EXPECT_EQ(ReadFile("data/empty.bin"), "");
  // The comparison is wrapped in EXPECT_TRUE so that a failure does not print 700000 bytes.
  EXPECT_TRUE(ReadFile("data/big/big.bin") == big);
  EXPECT_EQ(ReadFile("data/c.bin"), "charlie");
  EXPECT_EQ(ReadFile("data/d.bin"), "delta");
  EXPECT_EQ(ReadFile("ComboError.log").find("Restore"), std::string::npos);
  // One report for two ticks: the completing tick clears the label without sending anything.
  EXPECT_EQ(RestoreReports(), std::vector<std::string>{"restore: Unpacks 100.0 %  ETA: 0 sec."});
}

TEST_F(RestoreTest, ManyFilesAcrossTicksArriveWholeAndLeaveNoTemporaryFile) {
  TForm2& f = Window();
  std::vector<logic::STRUCT_ZUHE_COMMAND> commands = {Folder("many/", "d0")};
  std::vector<std::pair<std::string, std::string>> expected;
  for (int i = 0; i < 150; ++i) {
    // The sizes jump between 0 and just under 90000 bytes: file 0 is empty, and file 12 has 95028
    // % 90000 = 5028. Large and small copies are thus mixed within a batch.
    std::string bytes(static_cast<size_t>((i * 7919) % 90000), '\0');
    for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 31 + static_cast<size_t>(i)) & 0xFF);
    std::string folder = "many/d";
    // The files spread over d0 to d3, but the list has a folder command for d0 alone, so missing
    // parents must be made by the file commands themselves.
    folder += std::to_string(i % 4);
    folder += "/";
    std::string name = "f";
    name += std::to_string(i);
    commands.push_back(File(folder, name, i % 3, bytes));
    expected.emplace_back(folder + name, bytes);
  }
  // File 1 goes to d1, so this one replaces existing contents in the middle of the run.
  WriteFile("many/d1/f1", "the old f1");
  WriteRestore(commands);
  f.StartRestore("pack/game.rst");
  int ticks = 0;
  // The cap turns a restore that never completes into a failed count instead of a hanging test.
  while (f.TimerRestoreTask.Enabled() && ticks < 100) {
    Tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 16);  // 151 commands, ten a tick: the sixteenth runs the last and finds them done
  EXPECT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  for (const auto& [path, bytes] : expected) EXPECT_TRUE(ReadFile(path) == bytes) << path;
  EXPECT_EQ(ReadFile("ComboError.log").find("Restore"), std::string::npos);
  EXPECT_EQ(DotFilesIn(Dir()), std::vector<std::string>{});
}

TEST_F(RestoreTest, ACommandThatRebuildsAPartFileIsSeenByTheCommandsAfterIt) {
  TForm2& f = Window();
  std::vector<logic::STRUCT_ZUHE_COMMAND> commands = {
      File("", "a.bin", 0, "AAAA"),
      File("pack/", "game.000", 0, "BBBBCCCC"),  // the part becomes "BBBBCCCC"
  };
  // The copy keeps part 0 and size 4 from the first command. On disk the part starts as
  // "AAAABBBBCCCC", so offset 4 means "BBBB" before the second command has run and "CCCC" after
  // it.
  logic::STRUCT_ZUHE_COMMAND fromNewPart = commands[0];
  fromNewPart.name = "b.bin";
  fromNewPart.offset = 4;
  // The two readings have different checksums, 0c for "CCCC" and 08 for "BBBB", so bytes taken
  // from the old part cannot pass.
  fromNewPart.checksum = Checksum("CCCC");  // the old part holds "BBBB" there
  commands.push_back(fromNewPart);
  WriteRestore(commands);
  f.StartRestore("pack/game.rst");
  Tick();
  Tick();
  EXPECT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  EXPECT_EQ(ReadFile("b.bin"), "CCCC");
  // A retry would hide a copy made too early from the old part, so the log must show that the
  // third command was right the first time.
  EXPECT_EQ(ReadFile("ComboError.log").find("Retry"), std::string::npos) << ReadFile("ComboError.log");
}

TEST_F(RestoreTest, RestoredProgramsCanBeRunAndNothingKeepsASetIdBit) {
  TForm2& f = Window();
  WriteFile("bin/tool", "old set-id tool");
  // The old file has the set-user-ID bit and no rights for others, so the test can tell a kept
  // mode from a fresh one.
  ASSERT_EQ(::chmod(Path("bin/tool").c_str(), 04750), 0);
  const std::string script = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/script-ran.txt\"\n";
  WriteRestore({
      File("bin/", "run.sh", 0, script),
      File("bin/", "tool", 0, std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(100, '\0')),
      File("data/", "table.bin", 0, "#table, not a script"),
      File("data/", "empty.bin", 0, ""),
  });
  f.StartRestore("pack/game.rst");
  Tick();
  Tick();
  ASSERT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  EXPECT_EQ(ModeOf(Path("bin/run.sh")), 0755u);
  // The replaced file keeps its old permissions, 04750 without the set-id bit, instead of getting
  // the 0755 of a new program.
  EXPECT_EQ(ModeOf(Path("bin/tool")), 0750u);
  // A lone "#" does not make a script; run.sh gets its execute bits for starting with "#!".
  EXPECT_EQ(ModeOf(Path("data/table.bin")), 0644u);
  EXPECT_EQ(ModeOf(Path("data/empty.bin")), 0644u);
  // The path is quoted for the shell, and exit code 0 shows that the system really accepts the
  // file as a program.
  EXPECT_EQ(std::system(("'" + Path("bin/run.sh") + "'").c_str()), 0);
  EXPECT_EQ(ReadFile("bin/script-ran.txt"), "ran\n");
}

// Time left is elapsed time scaled by the work remaining: 20 of 30 commands in 20 s leave 10 s.
// After 10 of 30 the same clock would give 40 s, but no estimate is shown that early, and 2000 s
// at two thirds would give 1000 s, which is left out as well.
TEST_F(RestoreTest, TheProgressTextFollowsTheBatches) {
  struct Case {
    int commands;
    std::time_t startedAgo;
    std::vector<std::string> texts;  // after each tick but the last
  } cases[] = {
      {20, 100000, {"Unpacks 50.0 %  ", "Unpacks 100.0 %  ETA: 0 sec."}},  // half: no estimate
      {30, 20, {"Unpacks 33.3 %  ", "Unpacks 66.7 %  ETA: 10 sec.", "Unpacks 100.0 %  ETA: 0 sec."}},
      {30, 2000, {"Unpacks 33.3 %  ", "Unpacks 66.7 %  ", "Unpacks 100.0 %  ETA: 0 sec."}},  // 1000 s left
  };
  TForm2& f = Window();
  for (const Case& c : cases) {
    parts_.clear();
    WriteRestore(SmallFiles(c.commands));
    f.StartRestore("pack/game.rst");
    // The start is moved back after StartRestore() and before the first tick, so the estimate sees
    // the elapsed time without any waiting.
    f.restore.startTime = std::time(nullptr) - c.startedAgo;
    for (const std::string& text : c.texts) {
      Tick();
      EXPECT_EQ(Label1(f), text) << c.commands << " commands, " << c.startedAgo << " s";
    }
    // Both command counts are multiples of ten, so completion always needs this extra tick.
    Tick();
    EXPECT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  }
}

TEST_F(RestoreTest, ACommandThatKeepsFailingGivesUpThroughTheLoaderOnItsEleventhFailure) {
  InstallLoaderStandIn();
  TForm2& f = Window();
  std::vector<logic::STRUCT_ZUHE_COMMAND> commands = {File("", "good.bin", 0, "good"), File("", "bad.bin", 0, "bad"),
                                               File("", "later.bin", 0, "later")};
  // The bytes of "bad" add up to 295, checksum 27, so "00" fails on every attempt.
  commands[1].checksum = "00";
  WriteRestore(commands);
  f.StartRestore("pack/game.rst");
  Tick();  // good.bin, then nine failures of bad.bin
  // A failed command is tried again in place, so the index stays on it and later commands are not
  // carried out.
  EXPECT_EQ(f.restore.commandIndex, 1);
  EXPECT_EQ(Label1(f), "Unpacks 33.3 %  ");
  EXPECT_TRUE(BoxLines().empty());
  Tick();  // the tenth and eleventh
  const std::string log = ReadFile("ComboError.log");
  // The first ten failures each log a retry; the eleventh logs its checksum error and then gives
  // up with the boxes, hence ten lines of one kind and eleven of the other.
  EXPECT_EQ(Count(log, "Retry Restore file ！ 1\r\n"), 10u);
  EXPECT_EQ(Count(log, "Restore File CRC Error " + Dir() + "bad.bin\r\n"), 11u);
  EXPECT_EQ(BoxLines(), GiveUpBoxes());
  EXPECT_FALSE(f.TimerRestoreTask.Enabled());
  EXPECT_TRUE(f.Closed());
  // The loader is a process of its own and may write its mark after the window has closed, so the
  // test waits for it.
  EXPECT_TRUE(testing_support::WaitFor([&] { return Exists("loader-ran.txt"); }));
  EXPECT_EQ(ReadFile("good.bin"), "good");
  // The copy made ahead for the command never reached goes with the restore.
  EXPECT_FALSE(Exists("later.bin"));
  EXPECT_EQ(DotFilesIn(Dir()), std::vector<std::string>{});
}

TEST_F(RestoreTest, AHeadlessRunThatGivesUpEndsAsAFailureWithoutTheLoader) {
  InstallLoaderStandIn();
  // The option is set before the window is first asked for.
  Options().headless = true;
  TForm2& f = Window();
  std::vector<logic::STRUCT_ZUHE_COMMAND> commands = {File("", "bad.bin", 0, "bad")};
  commands[0].checksum = "00";
  WriteRestore(commands);
  f.StartRestore("pack/game.rst");
  Tick();
  Tick();
  // The bad command is the first one here, so the box names index 0.
  EXPECT_EQ(BoxLines(), GiveUpBoxes("0"));
  EXPECT_TRUE(f.Closed());
  EXPECT_TRUE(f.ClosedByError());
  // A loader started by mistake would need a moment to leave its mark, so its absence is checked
  // after a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists("loader-ran.txt"));
}

TEST_F(RestoreTest, RecordsThatWouldReachOutsideOrCannotBeMadeAreFailedCommands) {
  // The process id keeps test runs that share /tmp from seeing each other's files.
  const std::string outside = "veq-restore-outside-" + std::to_string(::getpid());
  struct Case {
    const char* what;
    logic::STRUCT_ZUHE_COMMAND command;
    std::string base;
    std::string logged;
  };
  // This adds the single byte "x" to part 0, which all the cases then share; each differs from
  // this working command in one respect.
  logic::STRUCT_ZUHE_COMMAND good = File("", "x.bin", 0, "x");
  auto with = [&](auto change) {
    logic::STRUCT_ZUHE_COMMAND c = good;
    change(c);
    return c;
  };
  // The range cases sit next to valid values on purpose. An offset of 2^32 cut to 32 bits would be
  // 0, where the byte lies, so it must be checked at full width; size 2 asks for one byte more
  // than the part has, and part 5 has no file.
  const Case cases[] = {
      {"name with ..", with([&](auto& c) { c.name = "../" + outside; }), "pack/game", "Restore path refused: ../"},
      {"absolute sub-folder", with([&](auto& c) { c.subFolder = "/tmp/"; c.name = outside; }), "pack/game",
       "Restore path refused: /tmp/"},
      {"absolute part base", good, "/tmp/" + outside, "Restore part refused: /tmp/"},
      {"part base with ..", good, "../" + outside, "Restore part refused: ../"},
      {"folder with ..", Folder("..\\", outside), "pack/game", "Restore path refused: ..\\"},
      {"range of 4 GiB and more", with([](auto& c) { c.offset = (int64_t{1} << 32); }), "pack/game",
       "Restore File Error:"},
      {"size past the part", with([](auto& c) { c.size = 2; }), "pack/game", "Restore File Error:"},
      {"missing part", with([](auto& c) { c.partIndex = 5; }), "pack/game", "Restore File Error:"},
  };
  TForm2& f = Window();
  for (const Case& c : cases) {
    // The log is emptied for each case so that a line left by an earlier one cannot satisfy the
    // search.
    WriteFile("ComboError.log", "");
    WriteRestore({c.command}, c.base);
    f.StartRestore("pack/game.rst");
    // One tick makes ten failing attempts, one short of giving up, so the window stays open for
    // the next case.
    Tick();
    EXPECT_EQ(f.restore.commandIndex, 0) << c.what;
    EXPECT_NE(ReadFile("ComboError.log").find(c.logged), std::string::npos) << c.what;
    EXPECT_FALSE(std::filesystem::exists("/tmp/" + outside)) << c.what;
    // Dir() ends in a slash, so the first parent_path() merely removes it and the second gives the
    // folder above.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Dir()).parent_path().parent_path() / outside))
        << c.what;
    // Without this the failed command would go on being retried while the next case is set up.
    f.TimerRestoreTask.SetEnabled(false);
  }
}

TEST_F(RestoreTest, RecordsThatNameTheLaunchersOwnFilesAreRefusedAndTheFilesKeepTheirBytes) {
  // The link leads back to the launcher folder, so "self/VEQ_KAJ_Launcher.exe" is the launcher
  // itself under a path that does not look like it.
  ASSERT_EQ(::symlink(".", Path("self").c_str()), 0);
  const struct {
    std::string sub, name, file;
  } cases[] = {
      {"", "Version.txt", "Version.txt"},
      {"", "API_URL.TXT", "api_url.txt"},
      {".\\", "VEQ_Launcher.settings", "VEQ_Launcher.settings"},
      {"", "veq_loader.exe", "VEQ_Loader.exe"},
      {"self/", "VEQ_KAJ_Launcher.exe", "VEQ_KAJ_Launcher.exe"},
      {"Luancher.log/", "x", "Luancher.log"},
  };
  TForm2& f = Window();
  for (const auto& c : cases) {
    // The file gets its real name here, while the record uses other capitals, a ".\" prefix, the
    // link, or the file's name as a folder.
    WriteFile(c.file, "the launcher's own");
    WriteFile("ComboError.log", "");
    parts_.clear();
    WriteRestore({File(c.sub, c.name, 0, "planted")});
    f.StartRestore("pack/game.rst");
    Tick();
    EXPECT_EQ(f.restore.commandIndex, 0) << c.name;
    EXPECT_NE(ReadFile("ComboError.log").find("Restore path refused: " + c.sub + c.name +
                                              " (a file the launcher keeps for itself)"),
              std::string::npos)
        << ReadFile("ComboError.log");
    // The refusal must come before the target is touched, so the old bytes are compared and not
    // just the log.
    EXPECT_EQ(ReadFile(c.file), "the launcher's own") << c.name;
    f.TimerRestoreTask.SetEnabled(false);
  }
  // A new launcher still arrives through the restore, below LoadUpdate.
  parts_.clear();
  // The protection goes by the place and not by the bare file name: the same name one folder down
  // is an ordinary target.
  WriteRestore({Folder("", "LoadUpdate"), File("LoadUpdate\\", "VEQ_KAJ_Launcher.exe", 0, "new launcher")});
  f.StartRestore("pack/game.rst");
  Tick();
  EXPECT_EQ(f.restore.commandIndex, 2);
  EXPECT_EQ(ReadFile("LoadUpdate/VEQ_KAJ_Launcher.exe"), "new launcher");
}

TEST_F(RestoreTest, AFileThatCannotBeLoadedWholeStartsNoRestore) {
  const std::string head(264, '\0');
  // The command count is stored as four bytes from offset 256, lowest byte first: 2000000 is
  // 0x1E8480 and is written as 80 84 1E 00. Records of 552 bytes follow the 264-byte header.
  auto header = [](uint32_t count) {
    std::string h(264, '\0');
    for (int i = 0; i < 4; ++i) h[256 + i] = static_cast<char>(count >> (8 * i));
    return h;
  };
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no file
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", std::string()},
      {"short header", head.substr(0, 263)},
      {"two records announced, one there", header(2) + std::string(552, '\0')},
      {"one record, one byte short", header(1) + std::string(551, '\0')},
      {"count above the limit", header(2000000)},
      {"count beyond any file", header(0x7FFFFFFF)},
  };
  TForm2& f = Window();
  for (const Case& c : cases) {
    // The file of the previous case must go, or a case without bytes would load it; removing a
    // file that is not there is no error.
    std::filesystem::remove(Path("pack/game.rst"));
    if (c.bytes) WriteFile("pack/game.rst", *c.bytes);
    // Boxes add up over the cases, so each case counts from where the last one ended and expects
    // exactly one more.
    const size_t boxes = BoxLines().size();
    f.StartRestore("pack/game.rst");
    EXPECT_FALSE(f.TimerRestoreTask.Enabled()) << c.what;
    ASSERT_EQ(BoxLines().size(), boxes + 1) << c.what;
    EXPECT_EQ(BoxLines().back(), "[错误] Restore Head Error !") << c.what;
  }
  EXPECT_NE(ReadFile("ComboError.log").find("refused: command count 2000000 is above the limit"), std::string::npos);
}

// Three records share one target and have different lengths, 5, 7 and 11 bytes, so the final
// contents show which one was put in place last and whether it arrived whole.
TEST_F(RestoreTest, TwoRecordsOfOneTargetCopiedAheadLeaveTheLaterOnesBytes) {
  // The second copy of a target must not be made while the first waits
  // beside it: making it would sweep the first one's temporary file away.
  WriteRestore({File("game/", "t.bin", 0, "first"), File("game/", "u.bin", 0, "other"),
                File("game/", "t.bin", 0, "second!"), File("game/", "t.bin", 1, "third bytes")});
  TForm2& f = Window();
  f.StartRestore("pack/game.rst");
  for (int ticks = 0; f.TimerRestoreTask.Enabled() && ticks < 100; ++ticks) Tick();
  EXPECT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  EXPECT_EQ(ReadFile("game/t.bin"), "third bytes");
  EXPECT_EQ(ReadFile("game/u.bin"), "other");
  EXPECT_EQ(BoxLines(), std::vector<std::string>{});
  // A temporary file swept away too early could still be repaired by a retry, so the log must stay
  // free of restore errors as well.
  EXPECT_EQ(ReadFile("ComboError.log").find("Restore"), std::string::npos) << ReadFile("ComboError.log");
  EXPECT_EQ(DotFilesIn(Path("game")), std::vector<std::string>{});
}


// A refused restore file starts nothing that would end the restore step: a
// headless run ends and says why, the window fails the step and tries again.
class RefusedRestoreTest : public RestoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusedRestoreTest, EndsAHeadlessRunAndFailsTheWindowsStep) {
  const bool headless = GetParam();
  Options().headless = headless;
  WriteFile("Version.txt", "100");
  std::string head(264, '\0');
  // This is the third of the four count bytes, so the value is 0x1E shifted by 16 bits, or
  // 1966080, the number in the message below.
  head[258] = 0x1E;  // 0x1E0000 commands, above the limit
  WriteFile("pack/game.rst", head);
  TForm2& f = Window();
  // The polling timer is stopped so that the steps run by hand below are the only ones.
  f.TimerPollingTask.SetEnabled(false);
  f.targetVersion = 200;
  StartCommandWalk(f, u":Restore", u"pack\\game.rst", logic::STATUS_DOWNLOAD_PACK);
  EXPECT_EQ(BoxLines(), std::vector<std::string>{"[错误] Restore Head Error !"});
  // The same refusal closes a headless run as an error but leaves the window open, so the
  // parameter itself is the expected value.
  EXPECT_EQ(f.Closed(), headless);
  EXPECT_EQ(f.ClosedByError(), headless);
  const std::string reason =
      "VEQ_KAJ_Launcher.exe: Restore file pack\\game.rst refused: command count 1966080 is above the limit";
  // The reason goes to standard error in a headless run alone; the window must not write it there.
  EXPECT_EQ(StdErr().find(reason) != std::string::npos, headless) << StdErr();
  if (headless) return;
  // The window's next step fails the restore step instead of waiting for
  // a restore that never runs; the version stays.
  ASSERT_EQ(f.status, logic::STATUS_RESTORE_ZUHE);
  // Recovery takes two steps: the first turns the waiting restore into an error with the usual
  // delay, the second returns to the idle status from which an update can begin again.
  f.RunStateStep();
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_ERROR);
  EXPECT_EQ(f.stateDelayTicks, logic::kStepDelay);
  f.RunStateStep();
  EXPECT_EQ(f.status, logic::STATUS_NONE);
  // The target version was 200; keeping 100 on disk means the update does not count as installed.
  EXPECT_EQ(ReadFile("Version.txt"), "100");
}

// Bool() runs the test with false and then true, once for the window and once headless.
INSTANTIATE_TEST_SUITE_P(WindowAndHeadless, RefusedRestoreTest, ::testing::Bool());

}  // namespace
