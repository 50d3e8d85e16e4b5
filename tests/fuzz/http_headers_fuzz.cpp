// The HTTP client's header handling: the answer's lines as they arrive, then
// what the download reads from them (Content-Length for the file's length,
// Accept-Ranges and the status for the range probe, Content-Range for a
// part), through a client that answers with the lines of the input.
// Input: two 64-bit numbers (a part's start and the file's size), then the
// header lines, each ending in a line feed.
// Invariants: only the last answer's headers are kept, each name and value
// without surrounding blanks; Content-Length is a length only when its value
// is a plain decimal number that fits, and the length HEAD gives is exactly
// that on a 2xx answer; a 5xx probe is no answer; a Content-Range is taken
// only when it starts at the part's start, ends at or after it, and a known
// total is the file's size, more than its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/logic/download/download_values.h"
#include "launcher/logic/download/http_probe.h"
#include "platform/net/http_client.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class ScriptedClient : public net::HttpClient {
 public:
  explicit ScriptedClient(const net::HttpResponse& answer) : answer_(answer) {}
  net::HttpResponse GetToMemory(const net::HttpRequest&, size_t, const net::ProgressCallback&) override {
    fuzz::Fail("a probe fetched a body", __FILE__, __LINE__);
  }
  net::HttpResponse GetToSink(const net::HttpRequest&, const net::BodySink&, const net::ProgressCallback&) override {
    fuzz::Fail("a probe fetched a body", __FILE__, __LINE__);
  }
  net::HttpResponse Head(const net::HttpRequest&) override { return answer_; }

 private:
  const net::HttpResponse& answer_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool Trimmed(const std::string& text) { return text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())); }

// A plain decimal number that fits in 63 bits, read apart from the client.
std::optional<int64_t> PlainNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<int64_t>(value);
}

// The Content-Range "bytes A-B/TOTAL" or "bytes A-B/*", read apart from the
// launcher: A, B and TOTAL (-1 for "*").
struct RangeValue {
  int64_t first = 0;
  int64_t last = 0;
  int64_t total = -1;
};

std::optional<RangeValue> PlainRange(std::string_view text) {
  constexpr std::string_view kUnit = "bytes ";
  if (text.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  text.remove_prefix(kUnit.size());
  const size_t dash = text.find('-');
  const size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const std::optional<int64_t> first = PlainNumber(text.substr(0, dash));
  const std::optional<int64_t> last = PlainNumber(text.substr(dash + 1, slash - dash - 1));
  if (!first || !last) return std::nullopt;
  const std::string_view total = text.substr(slash + 1);
  if (total == "*") return RangeValue{*first, *last, -1};
  const std::optional<int64_t> size = PlainNumber(total);
  if (!size) return std::nullopt;
  return RangeValue{*first, *last, *size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int64_t start = input.ConsumeIntegral<int64_t>();
  const int64_t fileSize = input.ConsumeIntegral<int64_t>();
  const std::string block = input.ConsumeRemainingBytesAsString();

  net::HttpResponse response;
  size_t lastAnswer = 0;  // where the last status line's answer begins
  bool sawStatusLine = false;
  for (size_t at = 0; at < block.size();) {
    const size_t end = block.find('\n', at);
    const size_t next = end == std::string::npos ? block.size() : end + 1;
    const std::string_view line(block.data() + at, next - at);
    const bool started = net::TakeHeaderLine(response, line);
    FUZZ_CHECK(started == (line.substr(0, 5) == "HTTP/"));
    if (started) {
      FUZZ_CHECK(response.headers.empty());
      FUZZ_CHECK(response.status >= 0 && response.status <= 999);
      lastAnswer = next;
      sawStatusLine = true;
    }
    at = next;
  }
  FUZZ_CHECK(response.answerStarted == sawStatusLine);
  for (const net::HttpHeader& header : response.headers) {
    FUZZ_CHECK(Trimmed(header.name) && Trimmed(header.value));
    FUZZ_CHECK(header.name.find(':') == std::string::npos && header.name.find('\n') == std::string::npos);
    // Every header comes from a line of the last answer.
    FUZZ_CHECK(block.find(header.name, lastAnswer) != std::string::npos);
  }

  const std::optional<std::string> lengthText = response.Header("Content-Length");
  const std::optional<int64_t> length = response.ContentLength();
  const std::optional<int64_t> plain = lengthText ? PlainNumber(*lengthText) : std::nullopt;
  FUZZ_CHECK(length == plain);

  response.failure = net::HttpFailure::None;
  ScriptedClient client(response);
  const std::optional<int64_t> headLength = logic::Head(client, "https://127.0.0.1:1/f", nullptr);
  FUZZ_CHECK(headLength == (response.Is2xx() ? length : std::nullopt));
  const logic::RangeSupport probe = logic::CheckDownloadResume(client, "https://127.0.0.1:1/f", nullptr);
  if (response.status >= 500) FUZZ_CHECK(probe == logic::RangeSupport::NoAnswer);
  if (response.status == 206) FUZZ_CHECK(probe == logic::RangeSupport::Served);

  const std::optional<std::string> rangeText = response.Header("Content-Range");
  const bool fits = logic::ContentRangeFits(rangeText, start, fileSize);
  const std::optional<RangeValue> range = rangeText ? PlainRange(*rangeText) : std::nullopt;
  const bool expected = range && range->first == start && range->last >= range->first &&
                        (range->total < 0 || (range->total == fileSize && range->total > range->last));
  FUZZ_CHECK(fits == expected);
  // The range a part asks for, answered as asked, is always taken.
  if (start >= 0 && fileSize > start) {
    const std::string asked = "bytes " + std::to_string(start) + "-" + std::to_string(fileSize - 1) + "/";
    FUZZ_CHECK(logic::ContentRangeFits(asked + std::to_string(fileSize), start, fileSize));
    FUZZ_CHECK(logic::ContentRangeFits(asked + "*", start, fileSize));
  }
  return 0;
}
