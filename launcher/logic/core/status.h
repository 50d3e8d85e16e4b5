#pragma once
// Codes of the update state machine, stored in TForm2::status.
#include <cstdint>

namespace logic {

enum : int32_t {
  STATUS_IDLE = -1,
  STATUS_NONE = 0,
  STATUS_SYSTEM_READY = 1,
  STATUS_GET_VERSION_DATA = 2,
  STATUS_CHECK_VERSION_DATA = 3,
  STATUS_FULL_DOWNLOAD_HEAD = 4,
  STATUS_FULL_DOWNLOAD_PACK = 5,
  STATUS_INSTALL_FULL_FINISH = 6,
  STATUS_DOWNLOAD_UPDATE_FILELIST = 7,
  STATUS_DOWNLOAD_PACK = 8,
  STATUS_INSTALL_UPDATE_FINISH = 9,
  STATUS_RESTORE_ZUHE = 10,
  STATUS_LAUNCHER_READY = 11,
  STATUS_SYSTEM_ERROR = 12,
  STATUS_DOWNLOAD_VERSION_DATA = 13,
  STATUS_GET_REMOTE_SWITCHES = 14,
  STATUS_WAIT_MAINTAIN = 15,
};

// The countdowns of the state machine and the package walk: a requested
// step runs on the second following tick of its timer, and a countdown that
// holds kParked waits for nothing.
constexpr int32_t kStepDelay = 2;
constexpr int32_t kParked = 999999999;

}  // namespace logic
