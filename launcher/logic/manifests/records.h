#pragma once
// The plain records that the launcher's files are parsed into.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"

namespace logic {

// One "update" line of VEQ_VersionInfo.txt.
struct STRUCT_VERSION_DATA {
  int32_t index = 0;         // position among the update lines, file order
  int32_t version = 0;       // version code the update brings the installation to
  std::string fileListUrl;   // ANSI, at most 1023 characters
  int64_t requiredBytes = 0; // free disk bytes the update needs
  int32_t launcherFlag = 0;  // 1: the update carries a new launcher
};

// One entry of the file table: a file to fetch or a command to run.
struct STRUCT_DOWNLOAD_URL_TABLE {
  UnicodeString url;       // download URL, or the command's argument
  UnicodeString fileName;  // path relative to the launcher folder, or ":Command"
  int32_t size = 0;
  UnicodeString checksum;  // two hex digits, compared ignoring case
  bool needDownload = false;
  bool needVerify = false;
};

// One line of ServerList.txt.
struct STRUCT_SERVER_LIST_INFO {
  int32_t id = 0;
  std::string name;     // at most 255 characters
  std::string address;  // at most 255 characters
  int32_t param = 0;
};

// The header and update records of VEQ_VersionInfo.txt.
struct VersionInfo {
  int32_t updateCount = 0;
  int32_t fullVersion = 0;
  int64_t fullInstallBytes = 0;
  std::string fullFileListUrl;
  std::string promoImageUrl;
  std::vector<STRUCT_VERSION_DATA> versionList;
};

}  // namespace logic
