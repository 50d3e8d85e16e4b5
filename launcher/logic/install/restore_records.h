#pragma once
// Restore command files: a 264-byte header that names the part files and
// counts the records, then that many 552-byte command records. Little-endian
// integers, fixed fields without gaps, texts zero-terminated inside their
// fields (ANSI). Bytes after the last record are ignored.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace logic {

inline constexpr size_t kRestoreHeadSize = 264;
inline constexpr size_t kRestoreCommandSize = 552;
inline constexpr size_t kRestoreTextSize = 256;     // name, subFolder, partBaseName; terminator included
inline constexpr size_t kRestoreChecksumSize = 16;  // terminator included

// No game needs more files than this; a larger count marks a broken file
// before anything is allocated for it.
inline constexpr int32_t kMaxRestoreCommands = 1'000'000;

// Byte offsets in the header.
namespace restore_head_offset {
inline constexpr size_t kPartBaseName = 0;
inline constexpr size_t kCommandCount = 256;
inline constexpr size_t kReserved = 260;
}  // namespace restore_head_offset

// Byte offsets in a command record.
namespace restore_command_offset {
inline constexpr size_t kKind = 0;
inline constexpr size_t kName = 4;
inline constexpr size_t kSubFolder = 260;
inline constexpr size_t kPartIndex = 516;
inline constexpr size_t kSize = 520;
inline constexpr size_t kOffset = 528;
inline constexpr size_t kChecksum = 536;
}  // namespace restore_command_offset

struct RestoreHead {
  std::string partBaseName;  // part files are partBaseName + ".%03d"
  int32_t commandCount = 0;  // zero or less: no records
  int32_t reserved = 0;
};

// One command: make a folder (kind 0) or produce a file from a byte range of
// one part file (any other kind). A folder command uses kind, name and
// subFolder only.
struct STRUCT_ZUHE_COMMAND {
  int32_t kind = 0;
  std::string name;
  std::string subFolder;  // prefix below the launcher folder; ends with a delimiter when set
  int32_t partIndex = 0;
  int64_t size = 0;
  int64_t offset = 0;
  std::string checksum;  // two hexadecimal digits, either case
};

inline constexpr int32_t kRestoreFolderKind = 0;
inline constexpr int32_t kRestoreFileKind = 1;

struct RestoreFile {
  RestoreHead head;
  std::vector<STRUCT_ZUHE_COMMAND> commands;  // file order, head.commandCount of them
};

struct RestoreParseResult {
  std::optional<RestoreFile> file;
  std::string reason;  // why the image was refused, when `file` is empty
};

// Reads a whole file image. Refused: an image shorter than the header, a
// count above kMaxRestoreCommands, and an image too short for its count of
// records. A text without a terminator in its field keeps the field's bytes
// but the last.
RestoreParseResult ParseRestoreFile(std::span<const uint8_t> image);

// How many bytes of a file the parse looks at, from its first bytes (at
// least the header): the header and the records its count announces. A
// reader needs no more; ParseRestoreFile refuses what does not fit.
size_t RestoreImageSize(std::span<const uint8_t> head);
// The same, but never more than a file of `fileLength` bytes holds (at
// least the header): a head that claims a million records costs nothing in
// a short file. A negative length (unknown) bounds nothing.
size_t RestoreImageSize(std::span<const uint8_t> head, int64_t fileLength);

// The file image of `commands`, the count taken from their number. Refused
// (nullopt, with `reason`) when a text holds a zero byte or does not fit its
// field with its terminator, or when there are more than kMaxRestoreCommands.
std::optional<std::vector<uint8_t>> PackRestoreFile(std::string_view partBaseName,
                                                    std::span<const STRUCT_ZUHE_COMMAND> commands,
                                                    std::string* reason = nullptr);

// A file command's byte range as the writer takes it: 32-bit offset and
// size. The record holds 64-bit ones; nothing when either is negative or
// does not fit, where a cut value would copy other bytes.
struct RestoreCopyRange {
  int32_t offset = 0;
  int32_t size = 0;
};
std::optional<RestoreCopyRange> CopyRangeOf(const STRUCT_ZUHE_COMMAND& command);

// The part file's name: the base name, a point and the index in at least
// three digits ("data.007", "data.1234").
std::string RestorePartFileName(std::string_view partBaseName, int32_t partIndex);

}  // namespace logic
