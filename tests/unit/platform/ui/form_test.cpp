/*
 * Checks how pictures and form designs are loaded. A bitmap takes its size from a PNG file and
 * throws on anything else tried here. LoadDesign turns a design text into controls and timers,
 * which are then looked up by name, and the launcher's own design is compared with the names,
 * nesting and values expected of it. Faulty designs have to be refused with an exception.
 */
#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include "launcher/window/core/form_design.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

using os::TempFolder;

TEST(Bitmap, LoadsPngSizeAndRefusesOtherFiles) {
  ui::TBitmap bitmap;
  bitmap.LoadFromFile(std::string(VEQ_SOURCE_DIR) + "\\launcher\\resources\\LancherRes\\ex_1.png");
  EXPECT_EQ(bitmap.width, 90);
  EXPECT_EQ(bitmap.height, 90);
  TempFolder dir;
  // The name ends in .png but the bytes do not begin as a PNG does, so the refusal has to come
  // from the content.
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
  // Each pair is a control and its parent. A control at the top level has the form itself as its
  // parent, here Form2.
  const std::pair<const char*, const char*> nesting[] = {
      {"LabelNowLanguage", "ImageBG"},   {"Console", "ImageBG"},
      {"ComboBoxServerList", "ImageDialogBG"}, {"ImageURL", "PanelWeb"},
      {"ImgDownLoadAni", "ImageBlank"},  {"ImageBlank", "ImgBtnPlay"},
      {"LabelVersionShadow", "LabelVersion"}, {"LabelLuancherInfoShadow", "LabelLuancherInfo"},
      {"ImgBtnQuit", "Form2"},
  };
  for (const auto& [child, parent] : nesting) {
    // Ends the test at a missing name, before the next line would use a null pointer.
    ASSERT_NE(form.Find(child), nullptr) << child;
    EXPECT_EQ(form.Find(child)->Parent()->Name, parent) << child;
  }
  EXPECT_EQ(form.Get<ui::TComboBox>("ComboBoxLanguage").Items(), std::vector<std::u16string>{u"English"});
  EXPECT_FALSE(form.Get<ui::TComboBox>("ComboBoxServerList").Enabled);
  EXPECT_FALSE(form.Get<ui::TImage>("ImageDialogBG").Visible);
  EXPECT_EQ(form.Get<ui::TLabel>("Label1").FontColor, 0xFFFFD700u);
  EXPECT_EQ(form.Get<ui::TLabel>("LabelTotalPercent").Text, u"0%");
  // Name, interval in milliseconds, and whether the timer is enabled as soon as the design is
  // loaded.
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
  // Text that is not even complete JSON has to end in the same exception type as a wrong design.
  EXPECT_THROW(form.LoadDesign("{"), std::runtime_error);
  // Well-formed JSON, so only the unknown class can be the reason.
  EXPECT_THROW(form.LoadDesign(R"({"name":"F","clientWidth":1,"clientHeight":1,
    "controls":[{"name":"A","class":"TWidget"}]})"), std::runtime_error);
  // The class is known here; only the parent is not in the design.
  EXPECT_THROW(form.LoadDesign(R"({"name":"F","clientWidth":1,"clientHeight":1,
    "controls":[{"name":"A","class":"TLabel","parent":"Nope"}]})"), std::runtime_error);
}

}  // namespace
