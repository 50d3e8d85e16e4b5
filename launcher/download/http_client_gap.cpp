// The process-wide HTTP client until the platform's libcurl client is here:
// tests install their own; without one every request fails.
#include <cctype>
#include <memory>

#include "platform/net/http_client.h"

namespace net {
namespace {

// Stands in when no client is installed: each request returns at once with InitFailed, and neither
// the sink nor the progress callback is called. Callers can therefore handle it like any other
// failed transfer.
class NoClient : public HttpClient {
 public:
  HttpResponse GetToMemory(const HttpRequest&, size_t, const ProgressCallback&) override { return Fail(); }
  HttpResponse GetToSink(const HttpRequest&, const BodySink&, const ProgressCallback&) override { return Fail(); }
  HttpResponse Head(const HttpRequest&) override { return Fail(); }

 private:
  static HttpResponse Fail() {
    HttpResponse response;
    response.failure = HttpFailure::InitFailed;
    return response;
  }
};

// Holds the one owned client, built as a NoClient on first use, so the pointer is not null even
// before a client is installed.
std::unique_ptr<HttpClient>& Slot() {
  static std::unique_ptr<HttpClient> client = std::make_unique<NoClient>();
  return client;
}

}  // namespace

std::string_view FailureName(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::None: return "no failure";
    case HttpFailure::InvalidUrl: return "invalid URL";
    case HttpFailure::InitFailed: return "transfer not set up";
    case HttpFailure::OptionRefused: return "option refused";
    case HttpFailure::ConnectTimedOut: return "connect timed out";
    case HttpFailure::SendTimedOut: return "send timed out";
    case HttpFailure::SendFailed: return "send failed";
    case HttpFailure::ReceiveTimedOut: return "receive timed out";
    case HttpFailure::ReceiveFailed: return "receive failed";
    case HttpFailure::TooLarge: return "answer too large";
    case HttpFailure::SinkRefused: return "sink refused";
    case HttpFailure::Cancelled: return "cancelled";
  }
  // Reached only for a value outside the listed cases.
  return "unknown";
}

std::optional<std::string> FindHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    // Equal lengths let the loop below index both names with one counter. The first matching
    // header wins, and letter case is ignored.
    if (header.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(header.name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return header.value;
  }
  return std::nullopt;
}

// Gives a length only when the value is all digits: "120" builds up as 1, 12, 120, while "-1",
// "12a" or a value with a space gives nothing, the same as a missing header.
std::optional<int64_t> HttpResponse::ContentLength() const {
  const std::optional<std::string> value = Header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  int64_t length = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + (c - '0');
  }
  return length;
}

// The reference stays valid only until SetDefaultHttpClient replaces the client, which destroys
// the old one.
HttpClient& DefaultHttpClient() { return *Slot(); }

void SetDefaultHttpClient(std::unique_ptr<HttpClient> client) {
  // Null puts the failing client back, so DefaultHttpClient can dereference the slot without a
  // check.
  Slot() = client ? std::move(client) : std::make_unique<NoClient>();
}

}  // namespace net
