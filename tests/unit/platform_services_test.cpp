/*
 * Exercises the single-instance lock, the bitmap loader and the form built from a design text,
 * using real files and the launcher's own design. The lock cases steer where the lock file goes
 * through XDG_RUNTIME_DIR, which belongs to the whole process, so each one sets or clears it
 * before asking for a path. The form cases need an event loop first, because the form is
 * constructed on it; LoadDesign then fills the form, and controls and timers are looked up by
 * name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/core/form_design.h"
#include "platform/os/single_instance.h"
#include "platform/ui/form.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(NamedMutex, ASecondHolderIsToldItAlreadyExistsUntilTheFirstEnds) {
  TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  // Starts at a value other than the expected one, so a Create that left the result untouched
  // would fail the next check.
  os::NamedMutex::Result first = os::NamedMutex::Result::Failed;
  auto held = os::NamedMutex::Create(u"VEQ.KAJ.FR.OrvalenCreate!TTN320", first);
  EXPECT_EQ(first, os::NamedMutex::Result::Created);
  ASSERT_TRUE(held.has_value());
  // The '!' of the name turns into '_' in the file name while the dots stay.
  EXPECT_EQ(os::NamedMutex::LockPath(u"VEQ.KAJ.FR.OrvalenCreate!TTN320"),
            dir.path() + "VEQ.KAJ.FR.OrvalenCreate_TTN320.lock");

  // The second attempt comes from the same process, so a lock that only keeps other processes out
  // would not pass here.
  os::NamedMutex::Result second = os::NamedMutex::Result::Failed;
  EXPECT_FALSE(os::NamedMutex::Create(u"VEQ.KAJ.FR.OrvalenCreate!TTN320", second).has_value());
  EXPECT_EQ(second, os::NamedMutex::Result::AlreadyExists);

  // Destroying the holder gives the name back; the same name can then be created anew.
  held.reset();
  os::NamedMutex::Result third = os::NamedMutex::Result::Failed;
  EXPECT_TRUE(os::NamedMutex::Create(u"VEQ.KAJ.FR.OrvalenCreate!TTN320", third).has_value());
  EXPECT_EQ(third, os::NamedMutex::Result::Created);
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedMutex, WithoutARuntimeFolderTheLockIsInAFolderOfTheUsersOwn) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // The folder below is shared by all of the user's processes, so the process id keeps two test
  // runs from meeting on one lock.
  const UnicodeString name = rtl::Utf8ToUtf16("veq-test-" + std::to_string(::getpid()));
  const std::string folder = "/tmp/veq-" + std::to_string(::getuid());
  EXPECT_EQ(os::NamedMutex::LockPath(name), folder + "/veq-test-" + std::to_string(::getpid()) + ".lock");
  os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
  auto held = os::NamedMutex::Create(name, result);
  EXPECT_EQ(result, os::NamedMutex::Result::Created);
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link to a folder would not count as the folder.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  held.reset();
  std::remove(os::NamedMutex::LockPath(name).c_str());
}

TEST(NamedMutex, ALinkInTheLocksPlaceIsNotFollowed) {
  TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  // The link's target does not exist. An open that followed the link and created the file would
  // make it appear, which the last check would notice.
  ASSERT_EQ(::symlink((dir.path() + "chosen-by-someone").c_str(), (dir.path() + "veq-test.lock").c_str()), 0);
  os::NamedMutex::Result result = os::NamedMutex::Result::Created;
  EXPECT_FALSE(os::NamedMutex::Create(u"veq-test", result).has_value());
  EXPECT_EQ(result, os::NamedMutex::Result::Failed);
  EXPECT_FALSE(testing_support::PathExists(dir.path() + "chosen-by-someone"));
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(Bitmap, LoadsPngSizeAndRefusesOtherFiles) {
  ui::TBitmap bitmap;
  // The path mixes '/' from the source folder with '\\', so the loader has to accept both
  // separators.
  bitmap.LoadFromFile(std::string(VEQ_SOURCE_DIR) + "\\launcher\\resources\\LancherRes\\ex_1.png");
  EXPECT_EQ(bitmap.width, 90);
  EXPECT_EQ(bitmap.height, 90);
  TempDir dir;
  // The extension says PNG but the first bytes do not; the content decides.
  testing_support::WriteBytes(dir.path() + "fake.png", "GIF89a not a png at all");
  EXPECT_THROW(bitmap.LoadFromFile(dir.path() + "fake.png"), std::runtime_error);
  EXPECT_THROW(bitmap.LoadFromFile(dir.path() + "missing.png"), std::runtime_error);
  EXPECT_EQ(bitmap.width, 90);  // a failed load keeps the picture
}

TEST(FormDesign, HoldsEveryControlWithItsNestingAndTimers) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  ui::TForm form(loop);
  form.LoadDesign(LauncherFormDesign());
  EXPECT_EQ(form.Caption, u"VEQX Launcher v1.3.2");
  EXPECT_EQ(form.Width, 964);
  EXPECT_EQ(form.Height, 604);
  EXPECT_EQ(form.MinWidth, 960);
  EXPECT_TRUE(form.Borderless);
  // Pairs of child and parent. Nesting can run deeper than one level: ImgDownLoadAni is in
  // ImageBlank, which is in ImgBtnPlay. A control at the top has the form itself, named Form2, as
  // its parent.
  const std::pair<const char*, const char*> nesting[] = {
      {"LabelNowLanguage", "ImageBG"},   {"Console", "ImageBG"},
      {"ComboBoxServerList", "ImageDialogBG"}, {"ImageURL", "PanelWeb"},
      {"ImgDownLoadAni", "ImageBlank"},  {"ImageBlank", "ImgBtnPlay"},
      {"LabelVersionShadow", "LabelVersion"}, {"LabelLuancherInfoShadow", "LabelLuancherInfo"},
      {"ImgBtnQuit", "Form2"},
  };
  for (const auto& [child, parent] : nesting) {
    // Stops the test on a missing control, since the next line dereferences it.
    ASSERT_NE(form.Find(child), nullptr) << child;
    EXPECT_EQ(form.Find(child)->Parent()->Name, parent) << child;
  }
  EXPECT_EQ(form.Get<ui::TComboBox>("ComboBoxLanguage").Items(), std::vector<std::u16string>{u"English"});
  EXPECT_FALSE(form.Get<ui::TComboBox>("ComboBoxServerList").Enabled);
  EXPECT_FALSE(form.Get<ui::TImage>("ImageDialogBG").Visible);
  EXPECT_EQ(form.Get<ui::TLabel>("Label1").FontColor, 0xFFFFD700u);
  EXPECT_EQ(form.Get<ui::TLabel>("LabelTotalPercent").Text, u"0%");
  const std::tuple<const char*, unsigned, bool> timers[] = {
      {"onStartTimer", 1000, true},     {"TimerPollingTask", 1000, false},
      {"TimerDownLoadDelay", 1000, true}, {"TimerAniRotate", 20, true},
      {"TimerRestoreTask", 1, true},    {"TimerWaitMainTain", 1000, false},
  };
  for (const auto& [name, interval, enabled] : timers) {
    EXPECT_EQ(form.Timer(name).Interval(), interval) << name;
    EXPECT_EQ(form.Timer(name).Enabled(), enabled) << name;
  }
  EXPECT_THROW(form.Get<ui::TLabel>("ImageBG"), std::runtime_error);  // wrong class
}

TEST(FormDesign, AMalformedDesignIsRefusedClearly) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  ui::TForm form(loop);
  // Three kinds of refusal: text that is not complete JSON, a control of an unknown class, and a
  // parent name that no control has.
  EXPECT_THROW(form.LoadDesign("{"), std::runtime_error);
  EXPECT_THROW(form.LoadDesign(R"({"name":"F","clientWidth":1,"clientHeight":1,
    "controls":[{"name":"A","class":"TWidget"}]})"), std::runtime_error);
  EXPECT_THROW(form.LoadDesign(R"({"name":"F","clientWidth":1,"clientHeight":1,
    "controls":[{"name":"A","class":"TLabel","parent":"Nope"}]})"), std::runtime_error);
}

}  // namespace
