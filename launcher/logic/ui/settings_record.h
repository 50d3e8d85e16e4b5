#pragma once
// The settings record: the 284-byte little-endian image kept in
// VEQ_Launcher.CFG for the launcher and the game client.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace logic {

struct LauncherSettings {
  int32_t language = 0;          // 0 English, 1 simplified Chinese, 2 traditional Chinese
  int32_t resolutionIndex = 0;   // position in the resolution list
  int32_t launcherVersion = 10110;
  int32_t reserved = 0;
  float resolutionScale = 1.0f;  // multiple of 800 x 600
  int32_t serverId = -1;
  std::string serverAddress;     // at most 255 bytes on disk, zero-terminated
  int32_t serverParam = -1;
};

constexpr size_t kSettingsFileSize = 284;

}  // namespace logic
