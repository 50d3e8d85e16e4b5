#pragma once
// The restore command file layout, shared with the launcher's restore. Until
// the launcher's own layout code is part of this tree, a stand-in with the
// same declarations keeps the publisher building.
#if __has_include("launcher/install/restore_records.h")
#include "launcher/install/restore_records.h"
#else
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kRestoreHeadSize = 264;
inline constexpr size_t kRestoreCommandSize = 552;
inline constexpr size_t kRestoreTextSize = 256;
inline constexpr size_t kRestoreChecksumSize = 16;
inline constexpr int32_t kMaxRestoreCommands = 1'000'000;

struct RestoreHead {
  std::string partBaseName;
  int32_t commandCount = 0;
  int32_t reserved = 0;
};

struct STRUCT_ZUHE_COMMAND {
  int32_t kind = 0;
  std::string name;
  std::string subFolder;
  int32_t partIndex = 0;
  int64_t size = 0;
  int64_t offset = 0;
  std::string checksum;
};

inline constexpr int32_t kRestoreFolderKind = 0;
inline constexpr int32_t kRestoreFileKind = 1;

struct RestoreFile {
  RestoreHead head;
  std::vector<STRUCT_ZUHE_COMMAND> commands;
};

struct RestoreParseResult {
  std::optional<RestoreFile> file;
  std::string reason;
};

RestoreParseResult ParseRestoreFile(std::span<const uint8_t> image);
std::optional<std::vector<uint8_t>> PackRestoreFile(std::string_view partBaseName,
                                                    std::span<const STRUCT_ZUHE_COMMAND> commands,
                                                    std::string* reason = nullptr);
std::string RestorePartFileName(std::string_view partBaseName, int32_t partIndex);
#endif
