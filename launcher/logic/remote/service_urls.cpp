/*
 * Builds the service's three addresses by appending fixed paths to a base URL, then lets a local
 * file replace them in order. Callers fill ServiceUrls with the defaults first, because
 * ReadApiUrlFile writes only the entries for which it finds an acceptable line.
 */
#include "launcher/logic/remote/service_urls.h"

#include <array>

#include "launcher/logic/core/build_settings.h"
#include "launcher/logic/core/text_fields.h"
#include "platform/os/text_file.h"

namespace logic {

ServiceUrls DefaultServiceUrls(const std::string& baseUrl, bool testMode) {
  ServiceUrls urls;
  urls.versionInfoUrl = baseUrl + (testMode ? "/api/get-version-info" : "/api/get-version-info-prod");
  urls.serverListUrl = baseUrl + (testMode ? "/api/get-server-list" : "/api/get-server-list-prod");
  urls.kvBaseUrl = baseUrl + "/api/get-kv?k=";
  return urls;
}

ServiceUrls DefaultServiceUrls(bool testMode) { return DefaultServiceUrls(build::ServiceBaseUrl(), testMode); }

bool ReadApiUrlFile(const os::AnsiPath& path, ServiceUrls& urls, std::vector<std::string>* refusals) {
  constexpr size_t kLineBuffer = 1024;
  os::File file = os::File::Open(path, "r");
  if (!file) return false;

  // The order here is the order in which the file's lines are assigned; `used` indexes this array.
  const std::array<std::string*, 3> fields = {&urls.versionInfoUrl, &urls.serverListUrl, &urls.kvBaseUrl};
  size_t used = 0;
  int lineNumber = 0;
  std::string piece;
  while (file.ReadLine(piece, kLineBuffer)) {
    ++lineNumber;
    // A line that did not fit the buffer goes on in the next reads; those
    // pieces belong to the same (over-long) line and are no lines of their own.
    std::string rest = piece;
    // The rest of the line is read into `rest` and dropped; `piece` keeps the first 1023
    // characters, which the length test below measures.
    while (rest.size() == kLineBuffer - 1 && rest.back() != '\n') {
      if (!file.ReadLine(rest, kLineBuffer)) break;
    }
    const std::string line = CutAtLineEnd(piece);
    if (line.empty() || line.front() == ';') continue;
    if (used >= fields.size()) continue;
    if (line.size() > kMaxServiceUrlLength) {
      if (refusals != nullptr) {
        refusals->push_back("api_url.txt: line " + std::to_string(lineNumber) + " refused, a URL has at most " +
                            std::to_string(kMaxServiceUrlLength) + " characters");
      }
    } else {
      *fields[used] = line;
    }
    // A refused line uses up its place too: if the first URL has 300 characters, versionInfoUrl
    // keeps its value and the second line still sets serverListUrl.
    ++used;
  }
  file.Close();
  return true;
}

}  // namespace logic
