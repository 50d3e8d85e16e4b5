// Update planning on a headless window: which status follows the version
// info, the installed version, a running client and the free disk space.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "launcher/window/manifests/planning_queries.h"
#include "platform/os/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/launcher_fixture.h"
#include "tests/support/wait.h"

namespace {

// Builds version info and installed-version files, runs PlanUpdate and checks which status it
// chooses. The fixture replaces the process and free-space lookups, so a test can decide whether a
// client runs and how much space is left, and can see whether the disk was asked at all. The tests
// show the order of decisions: read the version info, pick an update or the full package, look for
// a running client, then compare the disk space. Plan notes where the reports start on its first
// call, and VersionReports depends on that mark.
struct Update {
  int32_t version;
  int64_t bytes;
  int32_t launcherFlag;
};

std::string VersionInfoText(int32_t count, int32_t fullVersion, int64_t fullBytes, const std::vector<Update>& updates) {
  std::string text = "; test site\r\n" + std::to_string(count) + "\r\n" + std::to_string(fullVersion) + "\r\n" +
                     std::to_string(fullBytes) + "\r\nhttps://h/full/fileList_full.txt\r\nhttps://h/promo.png\r\n";
  for (const Update& u : updates) {
    text += "update," + std::to_string(u.version) + ",https://h/" + std::to_string(u.version) + "/fileList.txt," +
            std::to_string(u.launcherFlag) + "," + std::to_string(u.bytes) + "\r\n";
  }
  return text;
}

class PlanUpdateTest : public LauncherTest {
 protected:
  PlanUpdateTest() {
    // By default no client is running, whatever processes exist on the machine that runs the
    // tests.
    SetProcessQuery([](const std::string&) { return false; });
    SetFreeDiskQuery([this](const std::string& folder) {
      askedFolders.push_back(folder);
      return freeBytes;
    });
  }
  // The disk lookup captures this fixture, so it has to be removed before the fixture's members
  // are gone.
  ~PlanUpdateTest() override {
    SetProcessQuery({});
    SetFreeDiskQuery({});
  }

  void Site(int32_t count, int32_t fullVersion, int64_t fullBytes, const std::vector<Update>& updates) {
    WriteFile("VEQ_VersionInfo.txt", VersionInfoText(count, fullVersion, fullBytes, updates));
  }
  void Installed(int32_t code) { WriteFile("Version.txt", std::to_string(code)); }

  // Plans on the window, which is built first; the labels it reports are
  // collected from here on.
  int32_t Plan() {
    TForm2& form = Form();
    // The mark is set once. A second Plan in the same test keeps it, so VersionReports covers all
    // plans since the first.
    if (!reportsFrom) reportsFrom = Backend().Reports().size();
    return form.PlanUpdate();
  }
  // The version labels that planning reported.
  std::vector<std::string> VersionReports() {
    std::vector<std::string> lines;
    const std::vector<std::string> reports = Backend().Reports();
    // Without an earlier Plan the start falls back to the end of the reports, and the result is
    // empty.
    for (size_t i = reportsFrom.value_or(reports.size()); i < reports.size(); ++i) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (reports[i].rfind("version: ", 0) == 0) lines.push_back(reports[i]);
    }
    return lines;
  }
  bool ConsoleHas(const std::string& line) {
    const std::vector<std::string> lines = ConsoleLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // 2^40 bytes, far above the sizes planned outside the disk tests, so the space check passes
  // unless a test lowers it.
  int64_t freeBytes = 1LL << 40;
  std::vector<std::string> askedFolders;
  std::optional<size_t> reportsFrom;
};

const std::vector<Update> kThree = {{10300, 30, 0}, {10100, 10, 0}, {10201, 20, 0}};  // sorted while read

TEST_F(PlanUpdateTest, NextUpdateAfterTheInstalledOne) {
  Site(3, 10000, 0, kThree);
  // 10200 is not itself a record. The plan must take the lowest version above it, 10201, not the
  // newest.
  Installed(10200);
  TForm2& form = Form();
  EXPECT_EQ(Plan(), logic::STATUS_DOWNLOAD_UPDATE_FILELIST);

  ASSERT_EQ(form.walk.fileTable.size(), 1u);
  EXPECT_EQ(form.walk.fileTable[0].url, u"https://h/10201/fileList.txt");
  // The local name is the last part of the address, and the list is fetched without being
  // verified.
  EXPECT_EQ(form.walk.fileTable[0].fileName, u"fileList.txt");
  EXPECT_TRUE(form.walk.fileTable[0].needDownload);
  EXPECT_FALSE(form.walk.fileTable[0].needVerify);
  EXPECT_EQ(form.installedVersion, 10200);
  EXPECT_EQ(form.targetVersion, 10201);
  // The digits split in pairs from the right: 10201 becomes 1, 02 and 01, shown as 1.2.1.
  EXPECT_EQ(form.targetVersionText, u" Version 1.2.1");
  EXPECT_FALSE(form.fullInstallPlanned);
  EXPECT_FALSE(form.launcherReplaceNeeded);
  // The target comes first, and the later pending versions follow in brackets. 10100 is missing
  // because it is older than the installed version.
  EXPECT_EQ(form.LabelVersion.Text, u"Update Version 1.2.1 (10300) ");
  EXPECT_EQ(form.LabelVersionShadow.Text, u"Update Version 1.2.1 (10300) ");
  EXPECT_EQ(VersionReports(), std::vector<std::string>{"version: Update Version 1.2.1 (10300) "});
  EXPECT_TRUE(ConsoleHas("需要安装更新包！"));
  EXPECT_EQ(askedFolders, std::vector<std::string>{Dir()});
  EXPECT_TRUE(BoxLines().empty());
  EXPECT_FALSE(form.ClosedByError());
}

TEST_F(PlanUpdateTest, UpToDateOrBeyondTheExaminedRecords) {
  struct Case {
    int32_t count;
    int32_t installed;
  };
  // Installed 10300 is the newest; with a count of 2 the third record
  // (10300) is never examined, so 10201 is as good as the newest.
  for (const Case& c : {Case{3, 10300}, Case{3, 99999}, Case{2, 10201}, Case{0, 10100}}) {
    SCOPED_TRACE(c.installed);
    Site(c.count, 10000, 0, kThree);
    Installed(c.installed);
    TForm2& form = Form();
    // Two blank entries act as a marker: when nothing is to be installed, planning must leave the
    // table alone.
    form.walk.fileTable.assign(2, {});
    EXPECT_EQ(Plan(), logic::STATUS_LAUNCHER_READY);
    EXPECT_TRUE(ConsoleHas("已经是最新版本，不用安装任何包体！"));
    EXPECT_EQ(form.walk.fileTable.size(), 2u);
    EXPECT_TRUE(askedFolders.empty());
  }
  EXPECT_TRUE(VersionReports().empty());
}

TEST_F(PlanUpdateTest, CountOfTwoLeavesTheThirdRecordOutOfTheLabel) {
  // The count applies after sorting, so it covers 10100 and 10201. In file order it would have
  // covered 10300 and 10100.
  Site(2, 10000, 0, kThree);
  Installed(10000);
  EXPECT_EQ(Plan(), logic::STATUS_DOWNLOAD_UPDATE_FILELIST);
  EXPECT_EQ(Form().targetVersion, 10100);
  EXPECT_EQ(Form().LabelVersion.Text, u"Update Version 1.1.0 (10201) ");
}

TEST_F(PlanUpdateTest, CountAboveTheRecordsNeverReadsPastThem) {
  Site(50, 10000, 0, {{10100, 0, 0}});
  Installed(10100);
  EXPECT_EQ(Plan(), logic::STATUS_LAUNCHER_READY);
  // The count of 50 is lowered to the single record that exists, which keeps later loops inside
  // the list.
  EXPECT_EQ(Form().versionInfo.updateCount, 1);
  Installed(10000);
  EXPECT_EQ(Plan(), logic::STATUS_DOWNLOAD_UPDATE_FILELIST);
  EXPECT_EQ(Form().LabelVersion.Text, u"Update Version 1.1.0 ");
}

TEST_F(PlanUpdateTest, NewLauncherFlagIsOneOnly) {
  // The flag 2 has to come first. It must leave launcherReplaceNeeded false, and that could not be
  // seen once the flag 1 had set it.
  for (int32_t flag : {2, 1, 0}) {
    SCOPED_TRACE(flag);
    Site(1, 10000, 0, {{10201, 0, flag}});
    Installed(10200);
    EXPECT_EQ(Plan(), logic::STATUS_DOWNLOAD_UPDATE_FILELIST);
    // Once set it stays set: the installed update still carries a launcher.
    EXPECT_EQ(Form().launcherReplaceNeeded, flag != 2);
  }
}

TEST_F(PlanUpdateTest, NothingInstalledPlansTheFullPackage) {
  // The empty string means no Version.txt at all; the other texts are written as the file's
  // content.
  for (const char* versionFile : {"", "0", "-5", "none"}) {
    SCOPED_TRACE(versionFile);
    Site(2, 10200, 4096, {{10300, 0, 0}, {10201, 0, 0}});
    if (*versionFile != '\0') {
      Installed(0);
      WriteFile("Version.txt", versionFile);
    } else {
      std::filesystem::remove(Path("Version.txt"));
    }
    TForm2& form = Form();
    EXPECT_EQ(Plan(), logic::STATUS_FULL_DOWNLOAD_HEAD);
    EXPECT_TRUE(form.fullInstallPlanned);
    // A missing file gives -1, "-5" is kept as -5, and both "0" and "none" give 0. Each of them
    // counts as nothing installed.
    EXPECT_EQ(form.installedVersion, *versionFile == '\0' ? -1 : (versionFile[0] == '-' ? -5 : 0));
    // The full package is 10200, shown as 1.2.0. Both updates are newer, so they follow in sorted
    // order and not in the order of the file.
    EXPECT_EQ(form.LabelVersion.Text, u"Install Version 1.2.0 (10201) (10300) ");
    EXPECT_TRUE(ConsoleHas("需要安装 完整安装包！"));
  }
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(PlanUpdateTest, NoFullVersionSetsNoLabel) {
  Site(1, 0, 100, {{10201, 0, 0}});
  EXPECT_EQ(Plan(), logic::STATUS_FULL_DOWNLOAD_HEAD);
  // One byte less than the 100 required. The refusal must not set a label either.
  freeBytes = 99;
  EXPECT_EQ(Plan(), logic::STATUS_IDLE);
  EXPECT_TRUE(VersionReports().empty());
}

// Many pending updates make a label longer than 255 characters; it is kept whole.
TEST_F(PlanUpdateTest, LongLabelIsNotCut) {
  std::vector<Update> updates;
  // This start has 22 characters and each of the 60 updates adds 8, as in "(20000) ", which makes
  // 502 in all.
  std::string expected = "Install Version 1.0.0 ";
  for (int32_t i = 0; i < 60; ++i) {
    updates.push_back({20000 + i, 0, 0});
    expected += '(';
    expected += std::to_string(20000 + i);
    expected += ") ";
  }
  Site(60, 10000, 0, updates);
  EXPECT_EQ(Plan(), logic::STATUS_FULL_DOWNLOAD_HEAD);
  EXPECT_GT(expected.size(), 255u);
  EXPECT_EQ(VersionReports(), std::vector<std::string>{"version: " + expected});
  EXPECT_EQ(rtl::Utf16ToUtf8(Form().LabelVersion.Text), expected);
}

// The flag installed decides where required goes: into the update's size when true, into the full
// package's size when false.
struct DiskCase {
  const char* name;
  bool installed;
  int64_t required;
  int64_t free;
  int32_t result;
  const char* box;  // empty: none
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class DiskSpaceTest : public PlanUpdateTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskSpaceTest, RequiredSpaceMustBeFree) {
  const DiskCase& c = GetParam();
  if (c.installed) {
    Site(1, 10000, 0, {{10201, c.required, 0}});
    Installed(10200);
  } else {
    // Version.txt is not written here, so the full package is planned and its size is the one that
    // counts.
    Site(1, 10000, c.required, {{10201, 0, 0}});
  }
  freeBytes = c.free;
  TForm2& form = Form();
  EXPECT_EQ(Plan(), c.result);
  // A case with a box text also expects the window to close with an error; a case without one
  // expects it to stay open.
  if (*c.box == '\0') {
    EXPECT_TRUE(BoxLines().empty());
    EXPECT_FALSE(form.Closed());
  } else {
    EXPECT_EQ(BoxLines(), std::vector<std::string>{c.box});
    EXPECT_TRUE(form.Closed());
    EXPECT_TRUE(form.ClosedByError());
  }
}

// Equal sizes fit, and one byte less does not. The unit is chosen before rounding, so 1073741823
// bytes stay in MB and print as 1024.00 MB, not 1.00 GB. An unknown free size of -1 is below even
// a requirement of 0, so it is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskSpaceTest,
    ::testing::Values(
        DiskCase{"UpdateExactlyFits", true, 1073741824, 1073741824, logic::STATUS_DOWNLOAD_UPDATE_FILELIST, ""},
        DiskCase{"UpdateOneByteShort", true, 1073741824, 1073741823, logic::STATUS_IDLE,
                 "[错误] Installation requires 1.00 GB hard disk space. Currently, your hard disk space is only "
                 "1024.00 MB and cannot be installed !!"},
        DiskCase{"FullExactlyFits", false, 5000000000LL, 5000000000LL, logic::STATUS_FULL_DOWNLOAD_HEAD, ""},
        DiskCase{"FullOneByteShort", false, 1024, 1023, logic::STATUS_IDLE,
                 "[错误] Installation requires 1.00 KB hard disk space. Currently, your hard disk space is only "
                 "1023.00 B and cannot be installed !!"},
        DiskCase{"FreeSpaceUnknown", true, 0, -1, logic::STATUS_IDLE,
                 "[错误] Installation requires 0.00 B hard disk space. Currently, your hard disk space is only "
                 "-1.00 B and cannot be installed !!"}),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return info.param.name; });

// A version info that cannot be read decides nothing: the box says so and the
// state machine starts again, instead of offering the installed game or a
// full installation planned from what is left of an earlier read.
TEST_F(PlanUpdateTest, MissingVersionInfoStartsAgain) {
  Site(1, 10000, 777, {{10201, 0, 0}});
  EXPECT_EQ(Plan(), logic::STATUS_FULL_DOWNLOAD_HEAD);
  // The first, good plan asked for the disk space. Clearing the record lets the check at the end
  // speak for the two failed plans alone.
  askedFolders.clear();
  std::filesystem::remove(Path("VEQ_VersionInfo.txt"));
  // Version 10200 with a leftover record for 10201 would look like a pending update if the old
  // list were still used.
  Installed(10200);
  EXPECT_EQ(Plan(), logic::STATUS_NONE);
  std::filesystem::remove(Path("Version.txt"));
  EXPECT_EQ(Plan(), logic::STATUS_NONE);
  const std::string box = "[错误] Unable to obtain updated information, unable to play the game";
  EXPECT_EQ(BoxLines(), (std::vector<std::string>{box, box}));
  EXPECT_TRUE(askedFolders.empty());
  EXPECT_FALSE(Form().Closed());
  // Only the first, good read set a label.
  EXPECT_EQ(VersionReports(), std::vector<std::string>{"version: Install Version 1.0.0 (10201) "});
}

// A running client, found by its executable's name in capital letters.
TEST_F(PlanUpdateTest, RunningClientStopsPlanning) {
  // Removes the fixture's fixed answer, so the real process lookup runs in this test.
  SetProcessQuery({});
  os::TempFolder bin;
  const std::string client = bin.path() + "VEQ_ENGLISH.EXE";
  // A copy of sleep under the client's name gives a real process to find, without needing the
  // game.
  std::filesystem::copy_file("/bin/sleep", client);
  std::filesystem::permissions(client, std::filesystem::perms::owner_all);
  Site(1, 10000, 0, {{10201, 0, 0}});
  Installed(10201);
  TForm2& form = Form();
  {
    testing_support::ChildProcess running(client, {"30"}, bin.path());
    // The new process may not be visible at once, so the test waits until the lookup finds it
    // before planning.
    ASSERT_TRUE(testing_support::WaitFor([&] { return form.IsGameClientRunning(); }));
    // Nothing to install: the client may run.
    EXPECT_EQ(Plan(), logic::STATUS_LAUNCHER_READY);
    EXPECT_FALSE(form.Closed());
    Installed(10200);
    EXPECT_EQ(Plan(), logic::STATUS_IDLE);
    running.Kill();
  }
  EXPECT_EQ(BoxLines(),
            std::vector<std::string>{
                "[错误] There is currently an update, please close the client that is already running"});
  EXPECT_TRUE(form.ClosedByError());
  // The running client ends planning before the disk space is asked for.
  EXPECT_TRUE(askedFolders.empty());
  EXPECT_FALSE(form.IsGameClientRunning());
}

TEST_F(PlanUpdateTest, RunningClientStopsTheFullInstallation) {
  std::vector<std::string> asked;
  SetProcessQuery([&](const std::string& name) {
    asked.push_back(name);
    // Just the last of the three names matches, so the first two have to be tried without success
    // before the client is found.
    return name == "VEQ_JianTi.exe";
  });
  Site(1, 10000, 0, {{10201, 0, 0}});
  TForm2& form = Form();
  EXPECT_EQ(Plan(), logic::STATUS_IDLE);
  // The full installation is already marked as planned when the client is found; the refusal does
  // not take that back.
  EXPECT_TRUE(form.fullInstallPlanned);
  EXPECT_TRUE(form.ClosedByError());
  EXPECT_EQ(asked, (std::vector<std::string>{"VEQ_English.exe", "VEQ_FanTi.exe", "VEQ_JianTi.exe"}));
}

}  // namespace
