// The self-extracting package as the launcher's runner meets it: started as
// "PACKAGE -y -aoa" in the launcher folder, it makes 0.txt before it
// extracts, overwrites what is there, and exits 0 only when all went well.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::Publish;
using publisher_test::ReadTree;
using publisher_test::RunResult;
using publisher_test::RunShell;
using publisher_test::WriteTree;
using testing_support::ReadBytes;
using testing_support::ShellQuote;
using testing_support::WriteBytes;

class SfxPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    packedFrom = std::time(nullptr);
    ASSERT_EQ(Publish({"init", work.path() + "site", "--base-url", "https://127.0.0.1:8443"}).status, 0);
    WriteTree(work.path() + "game/", {{"a.txt", "new a"}, {"data/deep/b.bin", std::string(100000, 'b')}});
    const RunResult full = Publish({"full", work.path() + "game", "--version", "1.0.0", "--site",
                                    work.path() + "site", "--as", "exec"});
    ASSERT_EQ(full.status, 0) << full.output;
    package = work.path() + "site/full/10000/VEQ_Full_10000.exe";
    ASSERT_TRUE(fs::exists(package));
    const RunResult verify = Publish({"verify", work.path() + "site"});
    ASSERT_EQ(verify.status, 0) << verify.output;
  }
  // Runs a copy of the package in `dir`, as the launcher does: by its name,
  // with the switches, in the folder it extracts to.
  RunResult RunIn(const std::string& dir, const std::string& args, const std::string& env = "") {
    fs::copy_file(package, dir + "VEQ_Full_10000.exe", fs::copy_options::overwrite_existing);
    return RunShell("cd " + ShellQuote(dir) + " && " + env + " ./VEQ_Full_10000.exe" + args);
  }
  TempFolder work;
  std::string package;
  std::time_t packedFrom = 0;
};

TEST_F(SfxPackage, MakesTheStartMarkerFirstThenOverwritesWhatIsThere) {
  TempFolder player;
  WriteBytes(player.path() + "a.txt", "old a, longer than the new one");
  ::chmod((player.path() + "a.txt").c_str(), 0444);
  WriteBytes(player.path() + "keep.txt", "not in the package");
  // A tar that notes whether the marker was already there when it started.
  TempFolder bin;
  WriteBytes(bin.path() + "tar", "#!/bin/sh\n[ -f 0.txt ] && echo yes > marker-first\nexec /usr/bin/tar \"$@\"\n");
  ::chmod((bin.path() + "tar").c_str(), 0755);

  const RunResult run = RunIn(player.path(), " -y -aoa", "PATH=" + ShellQuote(bin.path()) + ":$PATH");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadBytes(player.path() + "marker-first"), "yes\n");
  const std::map<std::string, std::string> files = ReadTree(player.path());
  EXPECT_EQ(files.at("a.txt"), "new a");
  EXPECT_EQ(files.at("data/deep/b.bin"), std::string(100000, 'b'));
  EXPECT_EQ(files.at("keep.txt"), "not in the package");
  EXPECT_TRUE(files.count("0.txt"));
  // Unpacked folders carry the time of packing, not 1 January 1970.
  for (const char* folder : {"data", "data/deep"}) {
    struct stat st {};
    ASSERT_EQ(::stat((player.path() + folder).c_str(), &st), 0) << folder;
    EXPECT_GE(st.st_mtime, packedFrom) << folder;
    EXPECT_LE(st.st_mtime, std::time(nullptr)) << folder;
  }
}

TEST_F(SfxPackage, ExitsNonZeroUnlessEverythingWasExtracted) {
  {
    TempFolder player;
    const RunResult run = RunIn(player.path(), " -y -aoa --target=/");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_FALSE(fs::exists(player.path() + "0.txt"));  // refused before it began
  }
  {
    TempFolder player;  // a folder where the package puts a file
    fs::create_directories(player.path() + "a.txt/inside");
    const RunResult run = RunIn(player.path(), " -y -aoa");
    EXPECT_NE(run.status, 0) << run.output;
  }
  {
    TempFolder player;  // a download cut short
    const RunResult run = RunShell("cd " + ShellQuote(player.path()) + " && head -c -100 " + ShellQuote(package) +
                                   " > pkg.exe && chmod +x pkg.exe && ./pkg.exe -y -aoa");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("damaged"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(player.path() + "a.txt"));
  }
  {
    TempFolder player;  // the switches as one word, as a command line may hand them over
    EXPECT_EQ(RunIn(player.path(), " ' -y -aoa'").status, 0);
    EXPECT_EQ(ReadBytes(player.path() + "a.txt"), "new a");
  }
  {
    TempFolder player;  // without switches it extracts the same way
    EXPECT_EQ(RunIn(player.path(), "").status, 0);
    EXPECT_EQ(ReadBytes(player.path() + "a.txt"), "new a");
  }
}

}  // namespace
