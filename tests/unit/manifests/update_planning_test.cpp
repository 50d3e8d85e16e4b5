// The update decision as a table of plain values: version info, installed
// version, free bytes and a running client in; the plan out.
#include "launcher/logic/manifests/update_planning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/manifests/version_info.h"
#include "platform/rtl/strings.h"
#include "tests/support/logic_sandbox.h"

namespace {

using logic::PlanKind;

// Builds one update record whose address contains its own version, so a test can tell which record
// reached the plan. The index keeps its default, since these tests do not look at it.
logic::STRUCT_VERSION_DATA Record(int32_t version, int64_t bytes, int32_t flag = 0) {
  logic::STRUCT_VERSION_DATA r;
  r.version = version;
  r.fileListUrl = "https://h/" + std::to_string(version) + "/fileList.txt";
  r.requiredBytes = bytes;
  r.launcherFlag = flag;
  return r;
}

// Sorted, as the reader leaves them.
logic::VersionInfo Site(int32_t count, int32_t fullVersion, int64_t fullBytes) {
  // The count is set apart from the list, which holds three records whatever the count says. That
  // lets a case pass 2 or 0 and show that the planner stops at the count and not at the end of the
  // list.
  logic::VersionInfo info;
  info.updateCount = count;
  info.fullVersion = fullVersion;
  info.fullInstallBytes = fullBytes;
  info.fullFileListUrl = "https://h/full/fileList_full.txt";
  // 10201 is the record for the disk limits, as it needs 1024 bytes, and 10300 is the one with a
  // nonzero flag, which shows whether the flag is carried along.
  info.versionList = {Record(10100, 10), Record(10201, 1024), Record(10300, 30, 1)};
  return info;
}

// 2^40 bytes: more than the records of Site ask for, yet far below a saturated 63-bit requirement,
// so the same value passes the ordinary cases and is refused in the out-of-range ones.
constexpr int64_t kPlenty = 1LL << 40;
// The text for a need of 1024 bytes with 1023 free. The unit changes at 1024, so the need prints
// as 1.00 KB while the free space, one byte less, still prints as 1023.00 B. An update and a full
// installation share this wording.
const char* const kDiskBox1KB =
    "Installation requires 1.00 KB hard disk space. Currently, your hard disk space is only 1023.00 B and "
    "cannot be installed !!";

// One row of the decision table: the fields up to clientRunning are the inputs, the rest is the
// expected plan.
struct PlanCase {
  const char* name;
  logic::VersionInfo info;
  int32_t installed;
  int64_t freeBytes;
  bool clientRunning;
  PlanKind kind;
  // Stays true when a full installation is refused, so a refusal still tells which kind of
  // installation was stopped.
  bool fullInstall;
  // A refusal for disk space keeps the record that did not fit, while a refusal for a running
  // client carries none.
  int32_t updateVersion;  // 0: no update record in the plan
  // Names the version to install, then the counted records in parentheses. For an update these are
  // the ones after it: 10201 gives 1.2.1 followed by (10300). For a full installation they start
  // at the first record, even one below the full version.
  std::string label;
  // Filled for an update, also when the disk is too small for it; a full installation leaves it
  // empty.
  std::string target;
  std::u16string console;
  std::string refusal;
};

// Runs each row through IsUpToDate and PlanUpdateFrom. With 10200 installed, the planner passes
// over 10100 and takes 10201, the first counted record above it; 1024 free bytes are enough for it
// and 1023 are not. Being up to date is settled before disk space and a running client matter, so
// 0 free bytes still give Ready. Unknown free space, -1, is below even a need of 0 and is refused.
TEST(UpdatePlan, DecisionTable) {
  const PlanCase cases[] = {
      {"installed newest", Site(3, 10000, 0), 10300, 0, false, PlanKind::Ready, false, 0, "", "", u"已经是最新版本，不用安装任何包体！", ""},
      {"installed beyond the list", Site(3, 10000, 0), 99999, 0, true, PlanKind::Ready, false, 0, "", "",
       u"已经是最新版本，不用安装任何包体！", ""},
      {"records past the count are not examined", Site(2, 10000, 0), 10201, 0, false, PlanKind::Ready, false, 0,
       "", "", u"已经是最新版本，不用安装任何包体！", ""},
      {"count 0 with a version installed", Site(0, 10000, 0), 10100, 0, false, PlanKind::Ready, false, 0, "", "",
       u"已经是最新版本，不用安装任何包体！", ""},
      {"next update after the installed one", Site(3, 10000, 0), 10200, kPlenty, false, PlanKind::NextUpdate,
       false, 10201, "Update Version 1.2.1 (10300) ", " Version 1.2.1", u"需要安装更新包！", ""},
      {"count 2 leaves the third out of the label", Site(2, 10000, 0), 10000, kPlenty, false,
       PlanKind::NextUpdate, false, 10100, "Update Version 1.1.0 (10201) ", " Version 1.1.0", u"需要安装更新包！",
       ""},
      {"update exactly fits", Site(3, 10000, 0), 10200, 1024, false, PlanKind::NextUpdate, false, 10201,
       "Update Version 1.2.1 (10300) ", " Version 1.2.1", u"需要安装更新包！", ""},
      {"update one byte short", Site(3, 10000, 0), 10200, 1023, false, PlanKind::RefusedForDisk, false, 10201, "",
       " Version 1.2.1", u"", kDiskBox1KB},
      {"update while a client runs", Site(3, 10000, 0), 10200, kPlenty, true, PlanKind::RefusedForRunningClient,
       false, 0, "", "", u"", logic::kClientRunningText},
      {"nothing installed", Site(2, 10200, 4096), -1, kPlenty, false, PlanKind::FullInstall, true, 0,
       "Install Version 1.2.0 (10100) (10201) ", "", u"需要安装 完整安装包！", ""},
      {"version 0 counts as nothing installed", Site(1, 10200, 4096), 0, 4096, false, PlanKind::FullInstall, true,
       0, "Install Version 1.2.0 (10100) ", "", u"需要安装 完整安装包！", ""},
      {"full one byte short keeps its label", Site(1, 10200, 1024), -5, 1023, false, PlanKind::RefusedForDisk,
       true, 0, "Install Version 1.2.0 (10100) ", "", u"", kDiskBox1KB},
      {"no full version sets no label", Site(1, 0, 100), -1, kPlenty, false, PlanKind::FullInstall, true, 0, "",
       "", u"需要安装 完整安装包！", ""},
      {"full install while a client runs", Site(1, 10200, 0), -1, kPlenty, true,
       PlanKind::RefusedForRunningClient, true, 0, "", "", u"", logic::kClientRunningText},
      {"free space unknown", Site(1, 10200, 0), -1, -1, false, PlanKind::RefusedForDisk, true, 0,
       "Install Version 1.2.0 (10100) ", "", u"",
       "Installation requires 0.00 B hard disk space. Currently, your hard disk space is only -1.00 B and cannot "
       "be installed !!"},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The short check and the full plan must agree on each row, or a caller of one would act
    // against the other.
    EXPECT_EQ(logic::IsUpToDate(c.info, c.installed), c.kind == PlanKind::Ready);
    const logic::UpdatePlan plan = logic::PlanUpdateFrom(&c.info, c.installed, c.freeBytes, c.clientRunning);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.fullInstall, c.fullInstall);
    // Folds a missing record into 0, which works because no record in the table has version 0.
    EXPECT_EQ(plan.update ? plan.update->version : 0, c.updateVersion);
    EXPECT_EQ(plan.versionLabel, c.label);
    EXPECT_EQ(plan.targetVersionText, c.target);
    EXPECT_EQ(plan.consoleLine, c.console);
    EXPECT_EQ(plan.refusalText, c.refusal);
  }
}

// Without a version info nothing is claimed: not ready, and no installation
// from an empty address, whatever is installed.
TEST(UpdatePlan, NoVersionInfoDecidesNothing) {
  // One installed version and the two values, -1 and 0, that would ask for a full installation if
  // a version info were there.
  for (const int32_t installed : {10200, -1, 0}) {
    SCOPED_TRACE(installed);
    const logic::UpdatePlan plan = logic::PlanUpdateFrom(nullptr, installed, kPlenty, false);
    EXPECT_EQ(plan.kind, PlanKind::NoInfo);
    EXPECT_FALSE(plan.fullInstall);
    EXPECT_FALSE(plan.update.has_value());
    EXPECT_TRUE(plan.versionLabel.empty());
    EXPECT_TRUE(plan.consoleLine.empty());
    EXPECT_TRUE(plan.refusalText.empty());
  }
}

// The installed 10201 equals the second record, so the search must go on to 10300: an equal
// version is not an update. No counted record follows 10300, so the label ends without
// parentheses.
TEST(UpdatePlan, TheUpdateRecordTravelsWhole) {
  const logic::VersionInfo site = Site(3, 10000, 0);
  const logic::UpdatePlan plan = logic::PlanUpdateFrom(&site, 10201, kPlenty, false);
  ASSERT_TRUE(plan.update.has_value());
  EXPECT_EQ(plan.update->version, 10300);
  EXPECT_EQ(plan.update->fileListUrl, "https://h/10300/fileList.txt");
  EXPECT_EQ(plan.update->launcherFlag, 1);
  EXPECT_EQ(plan.versionLabel, "Update Version 1.3.0 ");
}

// A label with many pending updates is longer than 255 characters; it is kept whole.
TEST(UpdatePlan, LongLabelIsNotCut) {
  // The full version 10000 supplies the 1.0.0 of the label; the three records of Site are replaced
  // by generated ones.
  logic::VersionInfo info = Site(0, 10000, 0);
  info.versionList.clear();
  std::string expected = "Install Version 1.0.0 ";
  for (int32_t i = 0; i < 60; ++i) {
    // Each record adds 8 characters, so 60 of them and the 22 at the start make a label of 502.
    info.versionList.push_back(Record(20000 + i, 0));
    expected += "(" + std::to_string(20000 + i) + ") ";
  }
  // Has to follow the list, because records past the count are left out of the label.
  info.updateCount = 60;
  const logic::UpdatePlan plan = logic::PlanUpdateFrom(&info, -1, kPlenty, false);
  // Checks the test itself: with fewer records the comparison below would no longer cross the 255
  // mark.
  EXPECT_GT(expected.size(), 255u);
  EXPECT_EQ(plan.versionLabel, expected);
}

// Numbers from the version info that do not fit never wrap into values that
// let an installation through: a requirement past 63 bits stays above any
// free space, and an update whose version has no 32-bit code is not offered.
TEST(UpdatePlan, NumbersPastTheirRangeFromTheVersionInfo) {
  // The text goes through the real reader, so reading and planning are tested together.
  manifest_test::Sandbox box;
  struct Case {
    const char* name;
    std::string text;
    int32_t installed;
    int64_t freeBytes;
    PlanKind kind;
    int32_t updateVersion;
  };
  // 9223372036854775808 is one above the largest 63-bit value and is read as that value, so only
  // equally large free space satisfies it. 4294977503 is 2^32 + 10207: cut to 32 bits it would
  // become 10207 and be offered to an installed 10200. Its line is dropped instead, and the
  // planner goes on to 10300 where there is one.
  const Case cases[] = {
      {"update needs 2^63 bytes", "1\n10000\n0\nf\np\nupdate,10201,u,0,9223372036854775808\n", 10200, kPlenty,
       PlanKind::RefusedForDisk, 10201},
      {"full installation needs 2^63 bytes", "0\n10000\n9223372036854775808\nf\np\n", -1, kPlenty,
       PlanKind::RefusedForDisk, 0},
      {"all the space there is fits the saturated need", "0\n10000\n9223372036854775808\nf\np\n", -1, INT64_MAX,
       PlanKind::FullInstall, 0},
      {"version past 32 bits is not offered", "1\n10000\n0\nf\np\nupdate,4294977503,u,0,0\n", 10200, kPlenty,
       PlanKind::Ready, 0},
      {"the next valid update after it", "2\n10000\n0\nf\np\nupdate,4294977503,u,0,0\nupdate,10300,u,0,0\n", 10200,
       kPlenty, PlanKind::NextUpdate, 10300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<logic::VersionInfo> info = logic::ReadVersionInfoFile(os::NativePath(box.Write("VEQ_VersionInfo.txt", c.text)));
    // Must stop the test here, since the next line dereferences the optional to pass a pointer.
    ASSERT_TRUE(info.has_value());
    const logic::UpdatePlan plan = logic::PlanUpdateFrom(&*info, c.installed, c.freeBytes, false);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.update ? plan.update->version : 0, c.updateVersion);
  }
  // An installed version past 32 bits stops at the bound: never read as 10207.
  box.Write("Version.txt", "4294977503");
  EXPECT_EQ(logic::ReadVersionFile(box.ansi("Version.txt")), 2147483647);
  EXPECT_EQ(rtl::StrToIntLoose("4294977503"), 2147483647);
}

}  // namespace
