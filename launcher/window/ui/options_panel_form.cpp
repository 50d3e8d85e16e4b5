// The options panel and the settings it stores: language, resolution and
// (through the server list) the server, kept in VEQ_Launcher.CFG.
#include <cstdio>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/ui/settings_file.h"
#include "platform/os/text_file.h"
#include "platform/ui/backend.h"

namespace {

bool OnlyRemembered(int32_t status) { return status == logic::STATUS_NONE || status == logic::STATUS_SYSTEM_READY; }

// Takes the combo boxes' choices into the settings and stores them.
void StoreChoices(TForm2& form) {
  form.settings.language = form.pendingLanguage;
  form.settings.resolutionIndex = form.pendingResolution;
  // A position beyond this screen's list keeps the stored scale.
  if (form.pendingResolution >= 0 &&
      static_cast<size_t>(form.pendingResolution) < form.resolutionScales.size()) {
    form.settings.resolutionScale = form.resolutionScales[static_cast<size_t>(form.pendingResolution)];
  }
  form.SaveSettings();
  form.ShowSettingsLabels();
}

}  // namespace

void TForm2::LoadSettings() {
  settings = logic::LauncherSettings{};

  // The version shown is the built-in one: the label is set before the file
  // is read.
  const int32_t version = settings.launcherVersion;
  char text[128];
  std::snprintf(text, sizeof text,
                testMode ? "Launcher V%d.%d.%d      测试模式!" : "Launcher V%d.%d.%d",
                version / 10000, (version / 100) % 100, launcherBuild);
  LabelLuancherInfo.Text = rtl::Utf8ToUtf16(text);
  LabelLuancherInfoShadow.Text = LabelLuancherInfo.Text;

  SetVersionLabel(u"");

  const os::AnsiPath path(exeDirA + logic::kSettingsFileName);
  os::File file = os::File::Open(path, "rb");
  if (!file) {
    // Only a missing file is created; one that exists but cannot be read is
    // left alone and the defaults stay in memory.
    if (!os::FileExists(path)) logic::WriteSettingsFile(path, settings);
    return;
  }
  logic::SettingsImage image{};
  const size_t count = file.ReadBytes(image.data(), image.size());
  file.Close();
  logic::UnpackSettings(std::span<const uint8_t>(image.data(), count), settings);
  if (logic::ApplySettingsLoadChecks(settings)) SaveSettings();
}

void TForm2::SaveSettings() {
  if (!logic::WriteSettingsFile(os::AnsiPath(exeDirA + logic::kSettingsFileName), settings)) return;
  if (settings.serverId < 0 || settings.serverParam < 0 || settings.serverAddress.empty()) return;
  WriteIpFile();
}

void TForm2::ShowSettingsLabels() {
  LabelNowLanguage.Text.clear();
  LabelNowLanguage.Text = logic::LanguageLabelText(settings.language);
  LabelGameResolution.Text.clear();
  LabelGameResolution.Text = logic::ResolutionLabelText(settings.resolutionIndex, resolutionScales);
  UpdatePlayHint();
}

void TForm2::BuildResolutionList() {
  const ui::ScreenMetrics screen = ui::CurrentBackend().Screen();
  logic::ResolutionList list = logic::ComputeResolutionList(screen.width, screen.height, screen.dpi);
  SetSize(static_cast<float>(list.windowWidth), static_cast<float>(list.windowHeight));
  ComboBoxResoulution.Clear();
  for (const UnicodeString& item : list.items) ComboBoxResoulution.AddItem(item);
  resolutionScales = std::move(list.scales);
}

void TForm2::SyncOptionCombos() {
  pendingLanguage = settings.language;
  ComboBoxLanguage.SetItemIndex(pendingLanguage);
  pendingResolution = settings.resolutionIndex;
  ComboBoxResoulution.SetItemIndex(pendingResolution);
}

void TForm2::ImgBtnOptionClick() {
  if (!optionsReady) return;
  if (ImageDialogBG.Visible) {
    ImageDialogBG.Visible = false;
    return;
  }
  ImageDialogBG.Visible = true;
  LoadSettings();
  SyncOptionCombos();
}

void TForm2::ImgBtnOptionMouseEnter() { ImgBtnOption.Bitmap.LoadFromFile(logic::Narrow(resDir) + "\\ex_2.png"); }

void TForm2::ImgBtnOptionMouseLeave() { ImgBtnOption.Bitmap.LoadFromFile(logic::Narrow(resDir) + "\\ex_1.png"); }

void TForm2::ComboBoxLanguageChange() {
  if (ComboBoxLanguage.Selected() == nullptr || !optionsReady || !ImageDialogBG.Visible) return;
  pendingLanguage = ComboBoxLanguage.ItemIndex();
  if (OnlyRemembered(status)) return;
  StoreChoices(*this);
}

void TForm2::ComboBoxResoulutionChange() {
  if (ComboBoxResoulution.Selected() == nullptr || !optionsReady || !ImageDialogBG.Visible) return;
  pendingResolution = ComboBoxResoulution.ItemIndex();
  if (OnlyRemembered(status)) return;
  StoreChoices(*this);
}
