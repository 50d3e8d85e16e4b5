// The checks of a fetched file: length and the 8-bit additive checksum,
// read in 64 KiB chunks. The file is the input repeated up to 8 times, so
// files cross the chunk size. Invariants: the length and sum are those of
// the bytes, the checksum text matches in either case and only for its own
// file length, and a checksum text of another length never matches.
#include <cctype>
#include <string>

#include "launcher/logic/manifests/file_checks.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const size_t repeats = size == 0 ? 1 : 1 + data[0] % 8;
  std::string content;
  for (size_t i = 0; i < repeats; ++i) content.append(input);
  const std::string path = fuzz::WriteScratchFile("checked.bin", content);

  unsigned sum = 0;
  for (char c : content) sum += static_cast<unsigned char>(c);
  sum %= 256;
  const auto length = static_cast<int32_t>(content.size());

  FUZZ_CHECK(logic::CheckFileExists(os::NativePath(path)) == 0);
  FUZZ_CHECK(logic::GetFileLength(os::NativePath(path)) == length);
  FUZZ_CHECK(logic::FileChecksum8(os::NativePath(path)) == static_cast<int32_t>(sum));
  std::string text = logic::ChecksumText(static_cast<int32_t>(sum));
  FUZZ_CHECK(text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
             std::isxdigit(static_cast<unsigned char>(text[1])));
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FUZZ_CHECK(logic::FileMatches(os::NativePath(path), length, upper));
  FUZZ_CHECK(!logic::FileMatches(os::NativePath(path), length + 1, text));
  // Reading the file again costs more than the rest: the texts alone.
  FUZZ_CHECK(logic::ChecksumTextEquals(text, upper) && logic::ChecksumTextEquals(upper, text));
  FUZZ_CHECK(!logic::ChecksumTextEquals(text, text + " ") && !logic::ChecksumTextEquals(text, text.substr(1)));
  return 0;
}
