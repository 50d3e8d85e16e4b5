// The options panel on a headless window: the settings file it creates,
// loads and stores, the labels, the resolution list and the two combo boxes.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "launcher/logic/ui/settings_file.h"
#include "tests/support/launcher_fixture.h"

namespace {

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A settings file written out field by field. `tail` lands after the
// address's terminator, where it carries no meaning.
std::string Image(int32_t language, int32_t index, float scale, int32_t serverId, const std::string& address,
                  int32_t param, const std::string& tail = "") {
  std::string field = address + '\0' + tail;
  field.resize(256, '\0');
  return Le32(static_cast<uint32_t>(language)) + Le32(static_cast<uint32_t>(index)) + Le32(10110) + Le32(0) +
         Le32(std::bit_cast<uint32_t>(scale)) + Le32(static_cast<uint32_t>(serverId)) + field +
         Le32(static_cast<uint32_t>(param));
}

class OptionsPanelTest : public LauncherTest {
 protected:
  std::string Settings() const { return ReadFile(logic::kSettingsFileName); }
  // Opens the panel the way the player does.
  void OpenPanel() {
    ASSERT_FALSE(Form().ImageDialogBG.Visible);
    Form().ImgBtnOptionClick();
    ASSERT_TRUE(Form().ImageDialogBG.Visible);
  }
};

TEST_F(OptionsPanelTest, FirstStartCreatesTheDefaultFile) {
  ASSERT_FALSE(Exists(logic::kSettingsFileName));
  TForm2& form = Form();
  const std::string expected = Image(0, 0, 1.0f, -1, "", -1);
  ASSERT_EQ(expected.size(), 284u);
  EXPECT_EQ(Settings(), expected);
  EXPECT_FALSE(Exists("ip.txt"));

  EXPECT_EQ(form.LabelLuancherInfo.Text, u"Launcher V1.1.193");
  EXPECT_EQ(form.LabelLuancherInfoShadow.Text, u"Launcher V1.1.193");
  EXPECT_EQ(form.LabelNowLanguage.Text, u"Game Language : English");
  EXPECT_EQ(form.LabelGameResolution.Text, u"Game Resolution: 800 x 600");
  EXPECT_EQ(form.ComboBoxLanguage.ItemIndex(), 0);
  EXPECT_EQ(form.ComboBoxResoulution.ItemIndex(), 0);
  EXPECT_FALSE(form.ImageDialogBG.Visible);
}

TEST_F(OptionsPanelTest, TestModeMarksTheTitle) {
  Options().testMode = true;
  EXPECT_EQ(Form().LabelLuancherInfo.Text, u"Launcher V1.1.193      测试模式!");
  EXPECT_EQ(Form().LabelLuancherInfoShadow.Text, u"Launcher V1.1.193      测试模式!");
}

TEST_F(OptionsPanelTest, StoredFileIsCheckedAtLoad) {
  // The launcher version in the file never reaches the label.
  std::string stored = Image(200, 3, 0.5f, 4, "10.1.1.1", 8);
  stored.replace(8, 4, Le32(20304));
  WriteFile(logic::kSettingsFileName, stored);
  TForm2& form = Form();
  EXPECT_EQ(form.LabelLuancherInfo.Text, u"Launcher V1.1.193");
  EXPECT_EQ(form.settings.language, 0);
  EXPECT_EQ(form.settings.resolutionIndex, 3);
  EXPECT_EQ(form.settings.resolutionScale, 1.0f);
  EXPECT_EQ(form.settings.launcherVersion, 20304);
  EXPECT_EQ(form.settings.serverId, 4);
  EXPECT_EQ(form.settings.serverAddress, "10.1.1.1");
  EXPECT_EQ(form.LabelGameResolution.Text, u"Game Resolution: 1120 x 840");
  // A valid server choice: the file is not rewritten.
  EXPECT_EQ(Settings(), stored);
}

TEST_F(OptionsPanelTest, BadServerChoiceIsRewrittenAtOnce) {
  WriteFile(logic::kSettingsFileName, Image(5, 0, 99.0f, 9999, "10.1.1.1", 8, "junk"));
  TForm2& form = Form();
  EXPECT_EQ(form.settings.serverId, -1);
  EXPECT_EQ(form.settings.language, 5);
  EXPECT_EQ(form.LabelNowLanguage.Text, u"");
  // Rewritten with -1; the meaningless bytes after the address are gone.
  EXPECT_EQ(Settings(), Image(5, 0, 99.0f, -1, "10.1.1.1", 8));
  EXPECT_FALSE(Exists("ip.txt"));
}

TEST_F(OptionsPanelTest, ShortFileKeepsTheRestAtTheDefaults) {
  WriteFile(logic::kSettingsFileName, Le32(2) + Le32(4));
  TForm2& form = Form();
  EXPECT_EQ(form.settings.language, 2);
  EXPECT_EQ(form.LabelNowLanguage.Text, u"Game Language : 繁体中文");
  EXPECT_EQ(form.LabelGameResolution.Text, u"Game Resolution: 1280 x 960");
  // No server choice in it: saved at once, now whole.
  EXPECT_EQ(Settings(), Image(2, 4, 1.0f, -1, "", -1));
}

TEST_F(OptionsPanelTest, ResolutionListFollowsTheScreen) {
  struct Case {
    ui::ScreenMetrics screen;
    std::vector<UnicodeString> items;
    float width, height;
  };
  const std::vector<Case> cases = {
      {{1920, 1080, 96},
       {u"800 x 600", u"Full Screen", u"960 x 720", u"1120 x 840", u"1280 x 960", u"1440 x 1080"},
       1344, 756},
      {{1024, 768, 96}, {u"800 x 600", u"Full Screen", u"960 x 720"}, 960, 540},
      {{1920, 1080, 120}, {u"800 x 600", u"Full Screen", u"960 x 720", u"1120 x 840"}, 1075, 604},
  };
  for (const Case& c : cases) {
    Backend().SetScreen(c.screen);
    Form().BuildResolutionList();
    EXPECT_EQ(Form().ComboBoxResoulution.Items(), c.items) << c.screen.width << "@" << c.screen.dpi;
    EXPECT_EQ(Form().resolutionScales.size(), c.items.size());
    EXPECT_EQ(Form().Width, c.width);
    EXPECT_EQ(Form().Height, c.height);
  }
}

TEST_F(OptionsPanelTest, ChangesWaitUntilTheServiceIsReached) {
  // A stored language that the combo box cannot show, so choosing "English"
  // is a change.
  const std::string stored = Image(1, 0, 1.0f, 2, "10.0.0.3", 6);
  WriteFile(logic::kSettingsFileName, stored);
  TForm2& form = Form();
  form.status = logic::STATUS_SYSTEM_READY;
  OpenPanel();
  ASSERT_EQ(form.ComboBoxLanguage.ItemIndex(), -1);

  form.ComboBoxLanguage.SetItemIndex(0);
  form.ComboBoxResoulution.SetItemIndex(2);
  EXPECT_EQ(form.pendingLanguage, 0);
  EXPECT_EQ(form.pendingResolution, 2);
  EXPECT_EQ(form.settings.language, 1);
  EXPECT_EQ(Settings(), stored);
  EXPECT_FALSE(Exists("ip.txt"));

  // In status 2 the next change stores both choices and hands the server on.
  form.status = logic::STATUS_GET_VERSION_DATA;
  form.ComboBoxResoulution.SetItemIndex(3);
  EXPECT_EQ(Settings(), Image(0, 3, 1.2f + 0.2f, 2, "10.0.0.3", 6));
  EXPECT_EQ(ReadFile("ip.txt"), "10.0.0.3\r\n6");
  EXPECT_EQ(form.LabelNowLanguage.Text, u"Game Language : English");
  EXPECT_EQ(form.LabelGameResolution.Text, u"Game Resolution: 1120 x 840");
}

TEST_F(OptionsPanelTest, WhichStatusesStore) {
  struct Case {
    int32_t status;
    bool stores;
  };
  // STATUS_IDLE is neither 0 nor 1.
  const std::vector<Case> cases = {{logic::STATUS_NONE, false},           {logic::STATUS_SYSTEM_READY, false},
                                   {logic::STATUS_IDLE, true},            {logic::STATUS_CHECK_VERSION_DATA, true},
                                   {logic::STATUS_LAUNCHER_READY, true}};
  const std::string stored = Image(0, 0, 1.0f, 0, "h", 1);
  WriteFile(logic::kSettingsFileName, stored);
  TForm2& form = Form();
  OpenPanel();
  for (const Case& c : cases) {
    form.status = c.status;
    form.ComboBoxResoulution.SetItemIndex(form.ComboBoxResoulution.ItemIndex() == 4 ? 5 : 4);
    const int32_t chosen = form.ComboBoxResoulution.ItemIndex();
    EXPECT_EQ(form.settings.resolutionIndex == chosen, c.stores) << c.status;
    EXPECT_EQ(Settings() != stored, c.stores) << c.status;
    WriteFile(logic::kSettingsFileName, stored);
    form.settings.resolutionIndex = 0;
  }
}

TEST_F(OptionsPanelTest, IndexFromALargerScreenReadsNothingPastTheList) {
  // Written on a screen with more sizes; this one offers six.
  WriteFile(logic::kSettingsFileName, Image(1, 10, 2.2f, 0, "h", 1));
  TForm2& form = Form();
  ASSERT_EQ(form.resolutionScales.size(), 6u);
  EXPECT_EQ(form.settings.resolutionIndex, 10);
  EXPECT_EQ(form.LabelGameResolution.Text, u"");
  EXPECT_EQ(form.ComboBoxResoulution.ItemIndex(), -1);

  form.status = logic::STATUS_LAUNCHER_READY;
  OpenPanel();
  form.ComboBoxLanguage.SetItemIndex(0);
  // The language is stored; index and scale stay as they were.
  EXPECT_EQ(Settings(), Image(0, 10, 2.2f, 0, "h", 1));
  EXPECT_EQ(form.LabelGameResolution.Text, u"");
}

TEST_F(OptionsPanelTest, OptionButtonTogglesWithoutTouchingTheFile) {
  // The tail after the address would be zeroed by any rewrite.
  const std::string stored = Image(0, 2, 1.2f, 1, "10.0.0.2", 3, "keep");
  WriteFile(logic::kSettingsFileName, stored);
  TForm2& form = Form();
  form.status = logic::STATUS_LAUNCHER_READY;
  form.settings.language = 2;  // an in-memory choice that opening replaces

  form.ImgBtnOptionClick();
  EXPECT_TRUE(form.ImageDialogBG.Visible);
  EXPECT_EQ(form.settings.language, 0);
  EXPECT_EQ(form.ComboBoxResoulution.ItemIndex(), 2);
  form.ImgBtnOptionClick();
  EXPECT_FALSE(form.ImageDialogBG.Visible);
  EXPECT_EQ(Settings(), stored);
  EXPECT_FALSE(Exists("ip.txt"));

  // A hidden panel ignores its combo boxes.
  form.ComboBoxResoulution.SetItemIndex(4);
  EXPECT_EQ(form.settings.resolutionIndex, 2);
  EXPECT_EQ(Settings(), stored);
}

TEST_F(OptionsPanelTest, OptionButtonWaitsForTheWindow) {
  TForm2& form = Form();
  form.optionsReady = false;
  form.ImgBtnOptionClick();
  EXPECT_FALSE(form.ImageDialogBG.Visible);
}

TEST_F(OptionsPanelTest, UnwritableFileKeepsTheChangeInMemory) {
  TForm2& form = Form();
  form.status = logic::STATUS_LAUNCHER_READY;
  OpenPanel();
  // A folder in the file's place: neither the file nor ip.txt can be written.
  std::filesystem::remove(Path(logic::kSettingsFileName));
  std::filesystem::create_directory(Path(logic::kSettingsFileName));
  form.settings.serverId = 0;
  form.settings.serverAddress = "10.0.0.1";
  form.settings.serverParam = 1;
  form.ComboBoxResoulution.SetItemIndex(3);
  EXPECT_EQ(form.settings.resolutionIndex, 3);
  EXPECT_EQ(form.LabelGameResolution.Text, u"Game Resolution: 1120 x 840");
  EXPECT_TRUE(std::filesystem::is_directory(Path(logic::kSettingsFileName)));
  EXPECT_FALSE(Exists("ip.txt"));
}

TEST_F(OptionsPanelTest, OptionButtonHoverPictures) {
  TForm2& form = Form();
  form.ImgBtnOptionMouseEnter();
  EXPECT_EQ(form.ImgBtnOption.Bitmap.path, Dir() + "LancherRes/ex_2.png");
  form.ImgBtnOptionMouseLeave();
  EXPECT_EQ(form.ImgBtnOption.Bitmap.path, Dir() + "LancherRes/ex_1.png");
}

}  // namespace
