/*
 * Converts restore command files between their fixed byte layout and structs. The small Get and
 * Put helpers do not check bounds, so ParseRestoreFile and PackRestoreFile settle the image's size
 * before they call them. A reader can ask RestoreImageSize how much to load from the header alone,
 * then parse that. CopyRangeOf and RestorePartFileName turn the parsed values into what a copy
 * needs.
 */
#include "launcher/logic/install/restore_records.h"

#include <algorithm>
#include <limits>

#include <cstdio>
#include <cstring>

namespace logic {

namespace {

using Bytes = std::span<const uint8_t>;

// Builds the value byte by byte, so neither the host's byte order nor the offset's alignment
// matters: 10 02 00 00 (hex) gives 528. Each byte is widened before the shift, as shifting an int
// by 32 or more is undefined.
uint64_t GetLe(Bytes bytes, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

// The casts bring back the sign: four FF bytes read as -1.
int32_t GetInt32(Bytes bytes, size_t offset) { return static_cast<int32_t>(GetLe(bytes, offset, 4)); }
int64_t GetInt64(Bytes bytes, size_t offset) { return static_cast<int64_t>(GetLe(bytes, offset, 8)); }

// The text of a field ends at its first zero byte; without one the field's
// last byte stands for the terminator, so a text never runs into the next field.
std::string GetText(Bytes bytes, size_t offset, size_t fieldSize) {
  const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(text, strnlen(text, fieldSize - 1));
}

// Writes the low byte first and drops what lies above `width`, so negative numbers pass through as
// their unsigned pattern.
void PutLe(std::vector<uint8_t>& image, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool PutText(std::vector<uint8_t>& image, size_t offset, size_t fieldSize, std::string_view text,
             std::string_view field, std::string* reason) {
  // A text as long as its field leaves no room for the terminator: 255 bytes fit a 256-byte field,
  // 256 do not. A zero byte inside would make the text read back shorter.
  if (text.size() >= fieldSize || text.find('\0') != std::string_view::npos) {
    if (reason) {
      *reason = std::string(field) + " \"" + std::string(text.substr(0, text.find('\0'))) +
                "\" does not fit its " + std::to_string(fieldSize - 1) + " bytes";
    }
    return false;
  }
  // No terminator is written here; it is there because PackRestoreFile starts with an image full
  // of zeros.
  std::memcpy(image.data() + offset, text.data(), text.size());
  return true;
}

// Expects a slice of one whole record; the last field ends at 536 + 16 = 552, its full size.
STRUCT_ZUHE_COMMAND ParseCommand(Bytes record) {
  namespace off = restore_command_offset;
  STRUCT_ZUHE_COMMAND command;
  command.kind = GetInt32(record, off::kKind);
  command.name = GetText(record, off::kName, kRestoreTextSize);
  command.subFolder = GetText(record, off::kSubFolder, kRestoreTextSize);
  command.partIndex = GetInt32(record, off::kPartIndex);
  command.size = GetInt64(record, off::kSize);
  command.offset = GetInt64(record, off::kOffset);
  command.checksum = GetText(record, off::kChecksum, kRestoreChecksumSize);
  return command;
}

bool PackCommand(std::vector<uint8_t>& image, size_t base, const STRUCT_ZUHE_COMMAND& command,
                 std::string* reason) {
  namespace off = restore_command_offset;
  PutLe(image, base + off::kKind, static_cast<uint32_t>(command.kind), 4);
  PutLe(image, base + off::kPartIndex, static_cast<uint32_t>(command.partIndex), 4);
  PutLe(image, base + off::kSize, static_cast<uint64_t>(command.size), 8);
  PutLe(image, base + off::kOffset, static_cast<uint64_t>(command.offset), 8);
  // Stops at the first text that does not fit, so `reason` names that field. The image is then
  // half filled, and PackRestoreFile discards it.
  return PutText(image, base + off::kName, kRestoreTextSize, command.name, "name", reason) &&
         PutText(image, base + off::kSubFolder, kRestoreTextSize, command.subFolder, "subFolder", reason) &&
         PutText(image, base + off::kChecksum, kRestoreChecksumSize, command.checksum, "checksum", reason);
}

}  // namespace

RestoreParseResult ParseRestoreFile(std::span<const uint8_t> image) {
  namespace off = restore_head_offset;
  RestoreParseResult result;
  if (image.size() < kRestoreHeadSize) {
    result.reason = "the file holds " + std::to_string(image.size()) + " bytes, less than its " +
                    std::to_string(kRestoreHeadSize) + "-byte header";
    return result;
  }
  RestoreFile file;
  file.head.partBaseName = GetText(image, off::kPartBaseName, kRestoreTextSize);
  file.head.commandCount = GetInt32(image, off::kCommandCount);
  file.head.reserved = GetInt32(image, off::kReserved);

  const int32_t count = file.head.commandCount;
  // Comes before any size is computed or memory reserved from the count, which is read from the
  // file as it stands.
  if (count > kMaxRestoreCommands) {
    result.reason = "command count " + std::to_string(count) + " is above the limit of " +
                    std::to_string(kMaxRestoreCommands);
    return result;
  }
  // A negative count has to become 0 before the cast, or it would turn into a huge unsigned
  // number.
  const size_t records = count > 0 ? static_cast<size_t>(count) : 0;
  // The division drops an incomplete last record: 916 bytes hold one record and 100 spare bytes,
  // so a count of 2, which needs 1368, is refused. The header check above keeps the subtraction
  // from wrapping.
  const size_t held = (image.size() - kRestoreHeadSize) / kRestoreCommandSize;
  if (records > held) {
    result.reason = "command count " + std::to_string(count) + " needs " +
                    std::to_string(kRestoreHeadSize + records * kRestoreCommandSize) +
                    " bytes, the file holds " + std::to_string(image.size());
    return result;
  }
  file.commands.reserve(records);
  for (size_t i = 0; i < records; ++i) {
    file.commands.push_back(
        ParseCommand(image.subspan(kRestoreHeadSize + i * kRestoreCommandSize, kRestoreCommandSize)));
  }
  result.file = std::move(file);
  return result;
}

size_t RestoreImageSize(std::span<const uint8_t> head) {
  if (head.size() < kRestoreHeadSize) return kRestoreHeadSize;
  const int32_t count = GetInt32(head, restore_head_offset::kCommandCount);
  // For a count that yields no records or is refused, the header alone is enough for the parse to
  // decide. A count of 3 gives 264 + 3 x 552 = 1920.
  if (count <= 0 || count > kMaxRestoreCommands) return kRestoreHeadSize;
  return kRestoreHeadSize + static_cast<size_t>(count) * kRestoreCommandSize;
}

size_t RestoreImageSize(std::span<const uint8_t> head, int64_t fileLength) {
  const size_t asked = RestoreImageSize(head);
  if (fileLength < 0) return asked;
  // `asked` is never below the header size, so the clamp's bounds are in order. When 1920 bytes
  // are asked for, a 1000-byte file gives 1000 and a 100-byte file gives 264, which the parse then
  // refuses if only 100 arrive.
  return std::clamp(static_cast<size_t>(fileLength), kRestoreHeadSize, asked);
}

std::optional<RestoreCopyRange> CopyRangeOf(const STRUCT_ZUHE_COMMAND& command) {
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  // Offset and size are checked one by one, so their sum can still exceed 32 bits; whoever adds
  // them needs a wider type.
  if (command.size < 0 || command.size > kLimit || command.offset < 0 || command.offset > kLimit) return std::nullopt;
  return RestoreCopyRange{static_cast<int32_t>(command.offset), static_cast<int32_t>(command.size)};
}

std::optional<std::vector<uint8_t>> PackRestoreFile(std::string_view partBaseName,
                                                    std::span<const STRUCT_ZUHE_COMMAND> commands,
                                                    std::string* reason) {
  // This limit also makes sure that the count fits its four-byte field and that the parser will
  // accept the file.
  if (commands.size() > static_cast<size_t>(kMaxRestoreCommands)) {
    if (reason) *reason = std::to_string(commands.size()) + " commands are more than a file may hold";
    return std::nullopt;
  }
  // The zeros matter: they end each text and fill the reserved field, which is not written
  // separately.
  std::vector<uint8_t> image(kRestoreHeadSize + commands.size() * kRestoreCommandSize, 0);
  if (!PutText(image, restore_head_offset::kPartBaseName, kRestoreTextSize, partBaseName, "partBaseName",
               reason)) {
    return std::nullopt;
  }
  PutLe(image, restore_head_offset::kCommandCount, commands.size(), 4);
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!PackCommand(image, kRestoreHeadSize + i * kRestoreCommandSize, commands[i], reason)) {
      return std::nullopt;
    }
  }
  return image;
}

std::string RestorePartFileName(std::string_view partBaseName, int32_t partIndex) {
  // Enough for any index: a point, the eleven characters of the lowest 32-bit number and the
  // terminator make 13.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03d", partIndex);
  return std::string(partBaseName) + suffix;
}

}  // namespace logic
