// The file helpers beneath the launcher folder's descriptor: a link planted
// inside the folder after the path was checked leads no write, delete,
// rename, folder or mode change out of it, through openat2 and through the
// walk that stands in for it on kernels without openat2.
#include "platform/os/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "launcher/logic/download/target_file.h"
#include "launcher/logic/install/safe_write.h"
#include "launcher/logic/manifests/safe_path.h"
#include "platform/os/atomic_file.h"
#include "platform/os/temp_folder.h"
#include "platform/os/text_file.h"

namespace {

namespace fs = std::filesystem;

os::NativePath N(const std::string& path) { return os::NativePath(path); }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Everything below `folder`, as relative names.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

enum class Resolution { Openat2, Walk };

class BeneathTest : public testing::TestWithParam<Resolution> {
 protected:
  void SetUp() override {
    savedWalk_ = os::beneath::ForceWalk(GetParam() == Resolution::Walk);
    ASSERT_EQ(::mkdir(game_.c_str(), 0755), 0);
    // Stands in for /etc: a folder of the player's that no update may touch.
    Write(etc_ + "shadow", "root:secret");
    Write(game_ + "data/a.txt", "a");
    Write(game_ + "source.bin", "0123456789");
    ASSERT_TRUE(os::OpenLauncherFolder(game_));
  }
  void TearDown() override {
    os::CloseLauncherFolder();
    os::beneath::ForceWalk(savedWalk_);
  }

  // The path passes the check first; the links come after it, as from
  // another process of the player's account racing the launcher.
  void CheckThenPlant(const std::string& relative) {
    ASSERT_EQ(logic::OutsidePathReason(os::NativePath(game_), relative), "") << relative;
    ASSERT_EQ(::symlink(etc_.c_str(), (game_ + "out").c_str()), 0);
    ASSERT_EQ(::symlink((etc_ + "shadow").c_str(), (game_ + "shadow.lnk").c_str()), 0);
    // The checked folder itself swapped for a link.
    fs::rename(game_ + "data", game_ + "data.old");
    ASSERT_EQ(::symlink(etc_.c_str(), (game_ + "data").c_str()), 0);
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(Read(etc_ + "shadow"), "root:secret");
    EXPECT_EQ(Listing(etc_), std::set<std::string>{"shadow"});
    struct stat st {};
    ASSERT_EQ(::stat((etc_ + "shadow").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }

  os::TempFolder box_;
  std::string game_ = box_.path() + "game/";
  std::string etc_ = box_.path() + "etc/";
  bool savedWalk_ = false;
};

TEST_P(BeneathTest, ALinkPlantedAfterTheCheckLeadsNothingOutOfTheFolder) {
  struct Case {
    const char* what;
    std::string relative;  // checked before the links are planted
    std::function<bool(const os::NativePath& path)> use;
  };
  const std::vector<Case> cases = {
      {"write through a folder link", "data/shadow",
       [](const os::NativePath& p) {
         os::File f = os::File::Open(p, "wb");
         return f && f.Write("owned") && f.Close();
       }},
      {"write through a file link", "shadow.lnk",
       [](const os::NativePath& p) {
         os::File f = os::File::Open(p, "ab");
         return f && f.Write("owned") && f.Close();
       }},
      {"replace through a folder link", "data/shadow",
       [](const os::NativePath& p) { return os::ReplaceFileContents(p, "owned", "wb"); }},
      {"delete through a folder link", "data/shadow", [](const os::NativePath& p) { return os::RemoveFile(p); }},
      {"restore copy into a folder chain", "data/new/file.bin",
       [this](const os::NativePath& p) {
         return logic::CopyRangeToFile(os::AnsiPath(game_ + "source.bin"), 0, 4, os::AnsiPath(p.str())).ok();
       }},
      {"download target", "data/big.bin",
       [](const os::NativePath& p) { return logic::CreatePresizedFile(p, 1 << 16, nullptr); }},
      {"download folders", "data/sub/big.bin",
       [](const os::NativePath& p) { return logic::CreateParentFolders(p, nullptr); }},
      {"run bit through a file link", "shadow.lnk",
       [](const os::NativePath& p) { return os::beneath::Chmod(p, 0755); }},
      {"rename through a folder link", "data/shadow",
       [this](const os::NativePath& p) { return os::beneath::Rename(p, N(game_ + "moved.txt")); }},
      {"rename over a folder link", "data/b.txt",
       [this](const os::NativePath& p) { return os::beneath::Rename(N(game_ + "source.bin"), p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for every case.
    fs::remove_all(game_);
    fs::remove_all(etc_);
    Write(etc_ + "shadow", "root:secret");
    ::chmod((etc_ + "shadow").c_str(), 0644);
    Write(game_ + "data/a.txt", "a");
    Write(game_ + "source.bin", "0123456789");
    ASSERT_TRUE(os::OpenLauncherFolder(game_));
    CheckThenPlant(c.relative);
    EXPECT_FALSE(c.use(N(game_ + c.relative)));
    ExpectOutsideUntouched();
  }
}

TEST_P(BeneathTest, LeftoversAreClearedOnlyInTheFolderThePathNames) {
  Write(etc_ + ".shadow.~Ab12Cd", "someone else's");
  CheckThenPlant("data/shadow");
  os::RemoveLeftoverTemporaries(N(game_ + "data/shadow"));
  EXPECT_EQ(Read(etc_ + ".shadow.~Ab12Cd"), "someone else's");
}

TEST_P(BeneathTest, StagedCopyIsNotRenamedIntoAFolderSwappedForALink) {
  ASSERT_EQ(logic::OutsidePathReason(os::NativePath(game_), "data/new.txt"), "");
  logic::StagedRange staged =
      logic::StageRange(os::AnsiPath(game_ + "source.bin"), 0, 4, os::AnsiPath(game_ + "data/new.txt"));
  ASSERT_TRUE(staged.outcome.ok());
  // The folder moves away and a link takes its name, next to a copy of the
  // staged file, so that a rename by name would succeed out there.
  const std::string tempName = staged.file->TempPath().fs().filename().string();
  fs::copy_file(staged.file->TempPath().fs(), etc_ + tempName);
  fs::rename(game_ + "data", game_ + "data.old");
  ASSERT_EQ(::symlink(etc_.c_str(), (game_ + "data").c_str()), 0);
  EXPECT_FALSE(logic::PlaceStagedRange(std::move(staged)).ok());
  EXPECT_FALSE(fs::exists(etc_ + "new.txt"));
}

TEST_P(BeneathTest, FilesInsideAreWrittenRenamedAndRemovedAsBefore) {
  ASSERT_TRUE(logic::CreateParentFolders(N(game_ + "data/deep/er/x.bin"), nullptr));
  EXPECT_TRUE(fs::is_directory(game_ + "data/deep/er"));
  EXPECT_TRUE(
      logic::CopyRangeToFile(os::AnsiPath(game_ + "source.bin"), 2, 3, os::AnsiPath(game_ + "data/deep/er/x.bin")).ok());
  EXPECT_EQ(Read(game_ + "data/deep/er/x.bin"), "234");
  EXPECT_TRUE(os::ReplaceFileContents(N(game_ + "data/a.txt"), "line\n", "w"));
  EXPECT_EQ(Read(game_ + "data/a.txt"), "line\r\n");
  EXPECT_TRUE(os::beneath::Chmod(N(game_ + "data/a.txt"), 0755));
  struct stat st {};
  ASSERT_TRUE(os::beneath::Stat(N(game_ + "data/a.txt"), st));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(os::beneath::Rename(N(game_ + "data/a.txt"), N(game_ + "b.txt")));
  EXPECT_TRUE(os::FileExists(N(game_ + "b.txt")));
  EXPECT_TRUE(os::RemoveFile(N(game_ + "b.txt")));
  EXPECT_FALSE(os::FileExists(N(game_ + "b.txt")));
  // A relative name means the current folder, here the launcher folder.
  const std::string saved = fs::current_path().string();
  fs::current_path(game_);
  EXPECT_TRUE(os::ReplaceFileContents(N("c.txt"), "c", "wb"));
  EXPECT_EQ(Read(game_ + "c.txt"), "c");
  fs::current_path(saved);
  // A ".." that climbs out is refused as a link out would be.
  EXPECT_LT(os::beneath::Open(N(game_ + "data/../../etc/shadow"), O_RDONLY), 0);
  // Outside the launcher folder the plain calls stay.
  EXPECT_TRUE(os::ReplaceFileContents(N(etc_ + "other.txt"), "o", "wb"));
  EXPECT_EQ(Read(etc_ + "other.txt"), "o");
}

// A list written for Windows names files in other letter cases: the file
// there is the one meant, a new one takes the list's spelling, and a name
// spelt as it is wins over one that differs in case.
TEST_P(BeneathTest, NamesInAnotherLetterCaseFindTheFileThere) {
  Write(game_ + "data/maps/a.pak", "old a");
  Write(game_ + "data/maps/B.pak", "upper B");
  Write(game_ + "data/maps/b.pak", "lower b");
  EXPECT_TRUE(os::ReplaceFileContents(N(game_ + "Data/MAPS/A.PAK"), "new a", "wb"));
  EXPECT_TRUE(logic::CreateParentFolders(N(game_ + "DATA/Maps/New/Deep/c.pak"), nullptr));
  EXPECT_TRUE(os::ReplaceFileContents(N(game_ + "DATA/Maps/New/Deep/c.pak"), "c", "wb"));
  EXPECT_TRUE(
      logic::CopyRangeToFile(os::AnsiPath(game_ + "SOURCE.bin"), 0, 3, os::AnsiPath(game_ + "data/Maps/D.pak")).ok());
  EXPECT_TRUE(os::FileExists(N(game_ + "DATA/maps/b.pak")));
  EXPECT_TRUE(os::RemoveFile(N(game_ + "data/maps/B.pak")));  // the exact spelling
  EXPECT_TRUE(os::RemoveFile(N(game_ + "Data/A.TXT")));
  EXPECT_EQ(Listing(game_), (std::set<std::string>{"data", "data/maps", "data/maps/a.pak", "data/maps/b.pak",
                                                   "data/maps/New", "data/maps/New/Deep", "data/maps/New/Deep/c.pak",
                                                   "data/maps/D.pak", "source.bin"}));
  EXPECT_EQ(Read(game_ + "data/maps/a.pak"), "new a");
  EXPECT_EQ(Read(game_ + "data/maps/b.pak"), "lower b");
  EXPECT_EQ(Read(game_ + "data/maps/D.pak"), "012");
  EXPECT_FALSE(os::FileExists(N(game_ + "data/maps/missing.pak")));
  EXPECT_EQ(os::MatchLetterCase(game_, "DATA/MAPS/new/x/Y.bin"), "data/maps/New/x/Y.bin");
  // A link out in another spelling is still a link out.
  ASSERT_EQ(::symlink(etc_.c_str(), (game_ + "Out").c_str()), 0);
  EXPECT_EQ(logic::OutsidePathReason(os::NativePath(game_), "out/shadow"), "resolves outside the launcher folder");
  EXPECT_FALSE(os::ReplaceFileContents(N(game_ + "OUT/shadow"), "owned", "wb"));
  ExpectOutsideUntouched();
  // The launcher's own files in any spelling, through a link in another one.
  ASSERT_EQ(::symlink(".", (game_ + "Self").c_str()), 0);
  EXPECT_EQ(logic::OutsidePathReason(os::NativePath(game_), "self/version.TXT"), logic::kReservedNameReason);
}

// Letters beyond A to Z fold as Windows folds them; a name that is not
// UTF-8 and a letter of another alphabet that only looks like an ASCII one
// match nothing but themselves.
TEST(MatchLetterCase, FoldsEveryAlphabetButKeepsASCIIApart) {
  struct Case {
    const char* there;
    const char* asked;
    bool same;
  };
  const std::vector<Case> cases = {
      {"Ä.pak", "ä.PAK", true},
      {"données/Été", "DONNÉES/éTÉ", true},
      {"Карта", "кАРТА", true},
      {"Σοφία", "ΣΟΦΊΑ", true},
      {"λόγος", "ΛΌΓΟΣ", true},      // the final ς
      {"ÿ.txt", "Ÿ.txt", true},
      {"Ä.pak", "A.pak", false},      // another letter, not another case
      {"ß.txt", "SS.txt", false},     // one character is not two
      {"Kelvin", "\u212Aelvin", false},  // the Kelvin sign is no K
      {"file", "fıle", false},        // nor the dotless ı an i
      {"Style", "ſtyle", false},      // nor the long ſ an s
      {"ſtyle", "STYLE", false},
      {"fıle", "FILE", false},
      {"\xC4.bin", "\xE4.bin", false},  // Latin-1 bytes, not UTF-8
      {"\xC4.bin", "\xC4.BIN", true},
  };
  for (const Case& c : cases) {
    os::TempFolder folder;
    const std::string there = c.there;
    Write(folder.path() + there + (there.find('/') == std::string::npos ? "" : "/x"), "there");
    const std::string asked = c.asked;
    EXPECT_EQ(os::MatchLetterCase(folder.path(), asked), c.same ? there : asked) << c.there << " / " << c.asked;
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, BeneathTest, testing::Values(Resolution::Openat2, Resolution::Walk),
                         [](const testing::TestParamInfo<Resolution>& info) {
                           return info.param == Resolution::Openat2 ? std::string("Openat2") : std::string("Walk");
                         });

TEST(LauncherFolderProblem, AFolderOthersMayWriteIsNamedAndRefused) {
  os::TempFolder box;
  for (const auto& [mode, refused] : std::vector<std::pair<mode_t, bool>>{
           {0700, false}, {0755, false}, {0775, true}, {0757, true}, {01777, true}}) {
    ASSERT_EQ(::chmod(box.path().c_str(), mode), 0);
    const std::string problem = os::LauncherFolderProblem(box.path());
    EXPECT_EQ(!problem.empty(), refused) << std::oct << mode;
    if (refused) {
      EXPECT_NE(problem.find(box.path()), std::string::npos) << problem;
    }
  }
  ASSERT_EQ(::chmod(box.path().c_str(), 0700), 0);
}

}  // namespace
