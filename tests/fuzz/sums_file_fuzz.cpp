// Sums files as the service hands them over. Invariants: at most 999 lines,
// digests of 64 lower-case hex digits, sizes not below 0, unique names
// without line ends, and the text written back reads as the same entries.
#include <set>
#include <string>

#include "launcher/logic/signing/sums_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  std::string error;
  const auto entries = logic::ParseSums(text, &error);
  if (!entries) {
    FUZZ_CHECK(error.rfind("line ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(entries->size() <= logic::kMaxSumsEntries);
  std::set<std::string> names;
  for (const logic::SumsEntry& entry : *entries) {
    FUZZ_CHECK(entry.sha256.size() == 64 && entry.sha256.find_first_not_of("0123456789abcdef") == std::string::npos);
    FUZZ_CHECK(entry.size >= 0);
    FUZZ_CHECK(!entry.name.empty() && entry.name.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(names.insert(entry.name).second);
  }
  const auto again = logic::ParseSums(logic::SumsText(*entries), &error);
  FUZZ_CHECK(again && *again == *entries);
  return 0;
}
