/*
 * Converts the restore command file between bytes and structs: a 264-byte head, then one 552-byte
 * record per command, with little-endian integers and text in fixed fields closed by a NUL.
 * Parsing and packing share the offsets below, so a change to one offset moves both sides
 * together. The parser checks the count against the image before it reads a record, and the packer
 * sizes the whole image before it writes a field, so the small helpers do no bounds checks of
 * their own. Failures come back as an empty optional with a reason, not as exceptions.
 */
#include "tools/publisher/restore_layout.h"

#if !__has_include("launcher/install/restore_records.h")
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kHeadCount = 256;
// Each offset is the previous one plus its field: 4 + 256 = 260, 260 + 256 = 516, 516 + 4 = 520,
// and 536 + 16 closes the record at 552.
constexpr size_t kKind = 0, kName = 4, kSubFolder = 260, kPartIndex = 516, kSize = 520, kOffset = 528,
                 kChecksum = 536;

// The caller guarantees that offset + width lies inside `bytes`. The bytes 01 02 00 00 give 0x0201
// = 513; widening before the shift is what lets 8-byte fields work.
uint64_t GetLe(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

std::string GetText(std::span<const uint8_t> bytes, size_t offset, size_t fieldSize) {
  const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
  // Looks at no more than fieldSize - 1 bytes, so a field without a NUL is cut there instead of
  // running into the next one.
  return std::string(text, strnlen(text, fieldSize - 1));
}

void PutLe(std::vector<uint8_t>& image, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool PutText(std::vector<uint8_t>& image, size_t offset, size_t fieldSize, std::string_view text,
             std::string* reason) {
  // `>=` keeps one byte for the closing NUL. An embedded NUL is refused because GetText would stop
  // at it and read back a shorter text.
  if (text.size() >= fieldSize || text.find('\0') != std::string_view::npos) {
    if (reason) *reason = std::string(text).append(" does not fit its ").append(std::to_string(fieldSize - 1)).append(" bytes");
    return false;
  }
  // Writes no terminator: the image starts out zeroed, so the rest of the field is NUL already.
  std::memcpy(image.data() + offset, text.data(), text.size());
  return true;
}

}  // namespace

RestoreParseResult ParseRestoreFile(std::span<const uint8_t> image) {
  RestoreParseResult result;
  if (image.size() < kRestoreHeadSize) {
    result.reason = "the file holds " + std::to_string(image.size()) + " bytes, less than its header";
    return result;
  }
  RestoreFile file;
  file.head.partBaseName = GetText(image, 0, kRestoreTextSize);
  file.head.commandCount = static_cast<int32_t>(GetLe(image, kHeadCount, 4));
  const int32_t count = file.head.commandCount;
  if (count > kMaxRestoreCommands) {
    result.reason = "command count " + std::to_string(count) + " is above the limit";
    return result;
  }
  // A negative count reads as no records, while the head keeps the number as stored.
  const size_t records = count > 0 ? static_cast<size_t>(count) : 0;
  // Dividing the space left avoids multiplying an unchecked count. An image of 1400 bytes has room
  // for (1400 - 264) / 552 = 2 records, so a count of 3 is refused; bytes after the last record
  // are ignored.
  if (records > (image.size() - kRestoreHeadSize) / kRestoreCommandSize) {
    result.reason = "command count " + std::to_string(count) + " needs more bytes than the file holds";
    return result;
  }
  for (size_t i = 0; i < records; ++i) {
    const auto record = image.subspan(kRestoreHeadSize + i * kRestoreCommandSize, kRestoreCommandSize);
    STRUCT_ZUHE_COMMAND command;
    command.kind = static_cast<int32_t>(GetLe(record, kKind, 4));
    command.name = GetText(record, kName, kRestoreTextSize);
    command.subFolder = GetText(record, kSubFolder, kRestoreTextSize);
    command.partIndex = static_cast<int32_t>(GetLe(record, kPartIndex, 4));
    command.size = static_cast<int64_t>(GetLe(record, kSize, 8));
    command.offset = static_cast<int64_t>(GetLe(record, kOffset, 8));
    command.checksum = GetText(record, kChecksum, kRestoreChecksumSize);
    file.commands.push_back(std::move(command));
  }
  result.file = std::move(file);
  return result;
}

std::optional<std::vector<uint8_t>> PackRestoreFile(std::string_view partBaseName,
                                                    std::span<const STRUCT_ZUHE_COMMAND> commands,
                                                    std::string* reason) {
  if (commands.size() > static_cast<size_t>(kMaxRestoreCommands)) {
    if (reason) *reason = "too many commands";
    return std::nullopt;
  }
  std::vector<uint8_t> image(kRestoreHeadSize + commands.size() * kRestoreCommandSize, 0);
  if (!PutText(image, 0, kRestoreTextSize, partBaseName, reason)) return std::nullopt;
  // The limit above keeps the count well inside four bytes. The head's last four bytes stay zero.
  PutLe(image, kHeadCount, commands.size(), 4);
  for (size_t i = 0; i < commands.size(); ++i) {
    const size_t base = kRestoreHeadSize + i * kRestoreCommandSize;
    const STRUCT_ZUHE_COMMAND& command = commands[i];
    PutLe(image, base + kKind, static_cast<uint32_t>(command.kind), 4);
    PutLe(image, base + kPartIndex, static_cast<uint32_t>(command.partIndex), 4);
    PutLe(image, base + kSize, static_cast<uint64_t>(command.size), 8);
    PutLe(image, base + kOffset, static_cast<uint64_t>(command.offset), 8);
    if (!PutText(image, base + kName, kRestoreTextSize, command.name, reason) ||
        !PutText(image, base + kSubFolder, kRestoreTextSize, command.subFolder, reason) ||
        !PutText(image, base + kChecksum, kRestoreChecksumSize, command.checksum, reason))
      return std::nullopt;
  }
  return image;
}

std::string RestorePartFileName(std::string_view partBaseName, int32_t partIndex) {
  char suffix[16];
  // Three digits are a minimum, not a limit: 7 gives ".007" and 1000 gives ".1000".
  std::snprintf(suffix, sizeof suffix, ".%03d", partIndex);
  return std::string(partBaseName) + suffix;
}
#endif
