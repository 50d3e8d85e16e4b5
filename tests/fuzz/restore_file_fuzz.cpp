// Restore command files, then what the restore does with their records: the
// paths it makes and the byte ranges it copies out of a part file.
// Invariants: a file too short for its header or its count, or with a count
// past the limit, is refused with a reason, and any other is read whole, with
// no read past its records; every text fits its field; Unpack(Pack(x)) == x;
// a command's path and part file are used only when they stay inside the
// launcher folder; a copied range is the part's bytes exactly, and a failed
// copy leaves neither the target nor a temporary file; a record's 64-bit
// range reaches the copy only through the launcher's guard, unchanged, and
// the launcher's partial read of a file parses as the whole file does.
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/install/restore_records.h"
#include "launcher/logic/install/safe_write.h"
#include "launcher/logic/manifests/safe_path.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPartBytes = 5000;
constexpr size_t kCommandsExamined = 8;
constexpr size_t kCopiesTried = 2;

const std::string& PartContent() {
  static const std::string content = [] {
    std::string bytes(kPartBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
  }();
  return content;
}

const std::string& PartPath() {
  static const std::string path = fuzz::WriteScratchFile("parts.000", PartContent());
  return path;
}

bool SameCommand(const logic::STRUCT_ZUHE_COMMAND& a, const logic::STRUCT_ZUHE_COMMAND& b) {
  return a.kind == b.kind && a.name == b.name && a.subFolder == b.subFolder && a.partIndex == b.partIndex &&
         a.size == b.size && a.offset == b.offset && a.checksum == b.checksum;
}

bool FitsField(const std::string& text, size_t fieldSize) {
  return text.size() < fieldSize && text.find('\0') == std::string::npos;
}

int32_t Int32At(std::span<const uint8_t> bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{bytes[offset + i]} << (8 * i);
  return static_cast<int32_t>(value);
}

void CheckRefusal(std::span<const uint8_t> image, const logic::RestoreParseResult& parsed) {
  const bool tooShortForHead = image.size() < logic::kRestoreHeadSize;
  bool expectRefused = tooShortForHead;
  if (!tooShortForHead) {
    const int32_t count = Int32At(image, logic::restore_head_offset::kCommandCount);
    const uint64_t needed = logic::kRestoreHeadSize + uint64_t(std::max(count, 0)) * logic::kRestoreCommandSize;
    expectRefused = count > logic::kMaxRestoreCommands || needed > image.size();
  }
  FUZZ_CHECK(parsed.file.has_value() != expectRefused);
  FUZZ_CHECK(parsed.file.has_value() || !parsed.reason.empty());
}

void CheckRoundTrip(const logic::RestoreFile& file) {
  std::string reason;
  const std::optional<std::vector<uint8_t>> packed =
      logic::PackRestoreFile(file.head.partBaseName, file.commands, &reason);
  FUZZ_CHECK(packed.has_value());
  FUZZ_CHECK(packed->size() == logic::kRestoreHeadSize + file.commands.size() * logic::kRestoreCommandSize);
  const logic::RestoreParseResult again = logic::ParseRestoreFile(*packed);
  FUZZ_CHECK(again.file.has_value());
  FUZZ_CHECK(again.file->head.partBaseName == file.head.partBaseName);
  FUZZ_CHECK(again.file->commands.size() == file.commands.size());
  for (size_t i = 0; i < file.commands.size(); ++i) FUZZ_CHECK(SameCommand(again.file->commands[i], file.commands[i]));
}

void CheckPartName(const std::string& base, int32_t index) {
  const std::string name = logic::RestorePartFileName(base, index);
  FUZZ_CHECK(name.compare(0, base.size(), base) == 0 && name.size() >= base.size() + 4);
  FUZZ_CHECK(name[base.size()] == '.');
  const std::string suffix = name.substr(base.size() + 1);
  FUZZ_CHECK(std::stoll(suffix) == index);
  FUZZ_CHECK(std::all_of(suffix.begin() + (index < 0 ? 1 : 0), suffix.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }));
}

// The range the launcher copies for a record, through its own 64 -> 32-bit
// guard: one whose values it cannot carry unchanged is never copied.
std::optional<logic::RestoreCopyRange> CheckedRange(const logic::STRUCT_ZUHE_COMMAND& command) {
  const std::optional<logic::RestoreCopyRange> range = logic::CopyRangeOf(command);
  const bool fits = command.size >= 0 && command.size <= INT32_MAX && command.offset >= 0 && command.offset <= INT32_MAX;
  FUZZ_CHECK(range.has_value() == fits);
  if (range) FUZZ_CHECK(range->offset == command.offset && range->size == command.size);
  return range;
}

void CheckCopy(const logic::RestoreCopyRange& range) {
  const std::string folder = fuzz::LauncherFolder() + "restored/";
  const std::string target = folder + "file.bin";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  const int32_t offset = range.offset;
  const int32_t size = range.size;
  const logic::SafeWriteOutcome outcome = logic::CopyRangeToFile(os::AnsiPath(PartPath()), offset, size, os::AnsiPath(target));
  if (outcome.ok()) {
    // An empty range is empty wherever it starts; any other lies inside the part.
    FUZZ_CHECK(offset >= 0 && size >= 0 && (size == 0 || uint64_t(offset) + uint64_t(size) <= kPartBytes));
    const std::string expected = size == 0 ? std::string() : PartContent().substr(size_t(offset), size_t(size));
    FUZZ_CHECK(testing_support::ReadBytes(target) == expected);
  } else {
    FUZZ_CHECK(!fs::exists(target));
    if (fs::is_directory(folder)) FUZZ_CHECK(fs::is_empty(folder));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> image(data, size);
  const logic::RestoreParseResult parsed = logic::ParseRestoreFile(image);
  CheckRefusal(image, parsed);
  // The launcher reads only as much of the file as its head asks for and
  // the file holds: that part reads as the whole file does.
  if (image.size() >= logic::kRestoreHeadSize) {
    const size_t read = logic::RestoreImageSize(image, static_cast<int64_t>(image.size()));
    FUZZ_CHECK(read >= logic::kRestoreHeadSize && read <= image.size());
    const logic::RestoreParseResult part = logic::ParseRestoreFile(image.first(read));
    FUZZ_CHECK(part.file.has_value() == parsed.file.has_value());
    if (part.file) FUZZ_CHECK(part.file->commands.size() == parsed.file->commands.size());
  }
  if (!parsed.file) return 0;
  const logic::RestoreFile& file = *parsed.file;
  FUZZ_CHECK(file.commands.size() == size_t(std::max(file.head.commandCount, 0)));
  FUZZ_CHECK(FitsField(file.head.partBaseName, logic::kRestoreTextSize));
  for (const logic::STRUCT_ZUHE_COMMAND& command : file.commands) {
    FUZZ_CHECK(FitsField(command.name, logic::kRestoreTextSize) &&
               FitsField(command.subFolder, logic::kRestoreTextSize));
    FUZZ_CHECK(FitsField(command.checksum, logic::kRestoreChecksumSize));
  }
  CheckRoundTrip(file);

  const std::string& folder = fuzz::LauncherFolder();
  size_t copies = 0;
  for (size_t i = 0; i < std::min(file.commands.size(), kCommandsExamined); ++i) {
    const logic::STRUCT_ZUHE_COMMAND& command = file.commands[i];
    const std::string relative = command.subFolder + command.name;
    if (logic::OutsidePathReason(os::AnsiPath(folder), relative).empty()) FUZZ_CHECK(fuzz::StaysInside(folder, relative));
    if (command.kind == logic::kRestoreFolderKind) continue;
    CheckPartName(file.head.partBaseName, command.partIndex);
    const std::string part = logic::RestorePartFileName(file.head.partBaseName, command.partIndex);
    if (logic::OutsidePathReason(os::AnsiPath(folder), part).empty()) FUZZ_CHECK(fuzz::StaysInside(folder, part));
    const std::optional<logic::RestoreCopyRange> range = CheckedRange(command);
    if (range && copies++ < kCopiesTried) CheckCopy(*range);
  }
  return 0;
}
