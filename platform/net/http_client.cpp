/*
 * Parses header lines into an HttpResponse, looks headers up, names failures and holds the
 * process-wide client. TakeHeaderLine takes the lines in order and drops the earlier headers at
 * each status line, so FindHeader and ContentLength see the last answer only. The default client
 * is built on first use, behind a mutex that also guards its replacement.
 */
#include "platform/net/http_client.h"

#include <cctype>
#include <charconv>
#include <mutex>

namespace net {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may be
    // negative, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // An all-blank text has to leave here: substr throws when its start is npos.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Reads up to three digits after the first space: "HTTP/1.1 404 Not Found" goes 4, 40, 404.
// Without a space, or with a non-digit among the three, the status is 0.
long StatusOfLine(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  for (size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

std::mutex& DefaultClientMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<HttpClient>& DefaultClientSlot() {
  static std::unique_ptr<HttpClient> client;
  return client;
}

}  // namespace

std::string_view FailureName(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::None: return "no failure";
    case HttpFailure::InvalidUrl: return "invalid URL";
    case HttpFailure::InitFailed: return "transfer set-up failed";
    case HttpFailure::OptionRefused: return "transfer option refused";
    case HttpFailure::ConnectTimedOut: return "connect timed out";
    case HttpFailure::SendTimedOut: return "send timed out";
    case HttpFailure::SendFailed: return "send failed";
    case HttpFailure::ReceiveTimedOut: return "receive timed out";
    case HttpFailure::ReceiveFailed: return "receive failed";
    case HttpFailure::TooLarge: return "answer too large";
    case HttpFailure::SinkRefused: return "sink refused data";
    case HttpFailure::Cancelled: return "cancelled";
  }
  return "unknown failure";
}

std::optional<std::string> FindHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (SameIgnoringCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::optional<int64_t> HttpResponse::ContentLength() const {
  const std::optional<std::string> value = Header("Content-Length");
  // Digits only: a sign ("-0") is no length.
  if (!value || value->empty() || value->front() < '0' || value->front() > '9') return std::nullopt;
  int64_t length = 0;
  const char* end = value->data() + value->size();
  // from_chars refuses a number past INT64_MAX instead of wrapping.
  const auto [stop, error] = std::from_chars(value->data(), end, length);
  // The whole value must be consumed, so "12 bytes" stops at the blank and counts as no length.
  if (error != std::errc() || stop != end || length < 0) return std::nullopt;
  return length;
}

bool TakeHeaderLine(HttpResponse& response, std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    response.status = StatusOfLine(line);
    response.headers.clear();
    response.answerStarted = true;
    return true;
  }
  if (Trim(line).empty()) return false;
  // The blank-line check above guarantees that front() has a character to read. A continuation is
  // joined with one blank: "a" followed by a line "  b" becomes "a b".
  if ((line.front() == ' ' || line.front() == '\t') && !response.headers.empty()) {
    std::string& value = response.headers.back().value;
    if (!value.empty()) value += ' ';
    value += Trim(line);
    return false;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  response.headers.push_back({std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
  return false;
}

HttpClient& DefaultHttpClient() {
  std::lock_guard<std::mutex> lock(DefaultClientMutex());
  std::unique_ptr<HttpClient>& client = DefaultClientSlot();
#ifdef _WIN32
  if (!client) client = MakeWinHttpClient();
#else
  if (!client) client = MakeCurlHttpClient();
#endif
  // The lock covers building the client, not the use of the returned reference, which stays valid
  // only until SetDefaultHttpClient replaces the client.
  return *client;
}

void SetDefaultHttpClient(std::unique_ptr<HttpClient> client) {
  std::lock_guard<std::mutex> lock(DefaultClientMutex());
  // Destroys the previous client. After a null pointer, the next DefaultHttpClient call builds the
  // platform's client again.
  DefaultClientSlot() = std::move(client);
}

}  // namespace net
