// The window's version info and installed version.
#include <cstdio>
#include <utility>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/manifests/version_info.h"

void TForm2::LoadVersionInfo() {
  std::vector<std::string> notes;
  std::optional<logic::VersionInfo> info =
      logic::ReadVersionInfoFile(os::ToNative(os::AnsiPath(exeDirA + "VEQ_VersionInfo.txt")), &notes);
  WriteErrorLogLines(notes);
  versionInfoRead = info.has_value();
  if (!info) {
    // The full installation's size and the update records keep the values
    // of the last good read.
    versionInfo.updateCount = 0;
    versionInfo.fullVersion = 0;
    versionInfo.fullFileListUrl.clear();
    versionInfo.promoImageUrl.clear();
    ShowErrorBox("Unable to obtain updated information, unable to play the game");
    status = logic::STATUS_NONE;
    ScheduleStateStep();
    return;
  }
  versionInfo = std::move(*info);

  LoadPromoImage(versionInfo.promoImageUrl);

  ConsoleAdd(UnicodeString(u"排序"));
  for (const logic::STRUCT_VERSION_DATA& record : versionInfo.versionList) {
    char text[32];
    std::snprintf(text, sizeof text, "%d %d", record.index, record.version);
    ConsoleAdd(std::string(text));
  }
}

int32_t TForm2::ReadLocalVersion() {
  bool outOfRange = false;
  const int32_t code = logic::ReadVersionFile(os::AnsiPath(exeDirA + "Version.txt"), &outOfRange);
  if (outOfRange) WriteErrorLog("Version.txt: the version is out of range; read as " + std::to_string(code));
  return code;
}

void TForm2::WriteLocalVersion(int32_t code) {
  // A file that cannot be written is left as it was.
  logic::WriteVersionFile(os::AnsiPath(exeDirA + "Version.txt"), code);
}
