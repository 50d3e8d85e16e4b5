// api_url.txt beside the launcher. Invariants: every URL fits its 255
// characters, is either its default or one whole line of the file, and no
// more than three lines are taken, refused ones included.
#include <string>

#include "launcher/logic/remote/service_urls.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsLineOf(std::string_view text, const std::string& url) {
  if (url.empty() || url.front() == ';' || url.find_first_of("\r\n") != std::string::npos) return false;
  size_t at = text.find(url);
  while (at != std::string_view::npos) {
    const bool startsLine = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
    const size_t after = at + url.size();
    const bool endsLine = after == text.size() || text[after] == '\n' || text[after] == '\r';
    if (startsLine && endsLine) return true;
    at = text.find(url, at + 1);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::string path = fuzz::WriteScratchFile("api_url.txt", text);
  const logic::ServiceUrls defaults = logic::DefaultServiceUrls("https://update.example.com", false);
  logic::ServiceUrls urls = defaults;
  std::vector<std::string> refusals;
  FUZZ_CHECK(logic::ReadApiUrlFile(os::AnsiPath(path), urls, &refusals));
  FUZZ_CHECK(refusals.size() <= 3);

  const std::string* read[] = {&urls.versionInfoUrl, &urls.serverListUrl, &urls.kvBaseUrl};
  const std::string* before[] = {&defaults.versionInfoUrl, &defaults.serverListUrl, &defaults.kvBaseUrl};
  size_t replaced = 0;
  for (size_t i = 0; i < 3; ++i) {
    FUZZ_CHECK(read[i]->size() <= logic::kMaxServiceUrlLength);
    if (*read[i] != *before[i]) {
      FUZZ_CHECK(IsLineOf(text, *read[i]));
      ++replaced;
    }
  }
  FUZZ_CHECK(replaced + refusals.size() <= 3);
  return 0;
}
