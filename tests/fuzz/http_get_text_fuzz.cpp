// HttpGetText's answer handling, through a client that answers with what the
// input says: a URL, a verb, a code page, the transfer's outcome and a body.
// Invariants: a URL that cannot be split never reaches the client; what the
// client is asked has no blank or control byte; a failure or a status other
// than 2xx comes back as one of the fixed error texts, never as the body; a
// 2xx body comes back whole, as valid UTF-16.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "launcher/logic/remote/http_get_text.h"
#include "launcher/logic/remote/remote_switches.h"
#include "platform/net/http_client.h"
#include "platform/os/codepage.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Exchange {
  net::HttpResponse answer;
  std::optional<net::HttpRequest> asked;
  size_t askedCap = 0;
};

Exchange& CurrentExchange() {
  static Exchange exchange;
  return exchange;
}

class ScriptedClient : public net::HttpClient {
 public:
  net::HttpResponse GetToMemory(const net::HttpRequest& request, size_t maxBodyBytes,
                                const net::ProgressCallback&) override {
    Exchange& exchange = CurrentExchange();
    exchange.asked = request;
    exchange.askedCap = maxBodyBytes;
    // As the real client: a body past the cap is no answer.
    if (exchange.answer.body.size() > maxBodyBytes) {
      exchange.answer.failure = net::HttpFailure::TooLarge;
      exchange.answer.body.clear();
    }
    return exchange.answer;
  }
  net::HttpResponse GetToSink(const net::HttpRequest&, const net::BodySink&, const net::ProgressCallback&) override {
    fuzz::Fail("HttpGetText streamed to a sink", __FILE__, __LINE__);
  }
  net::HttpResponse Head(const net::HttpRequest&) override {
    fuzz::Fail("HttpGetText sent a HEAD request", __FILE__, __LINE__);
  }
};

constexpr std::array<const char*, 8> kErrorTexts = {
    "Error: Invalid URL format",     "Error: InternetOpen failed",    "Error: InternetConnect failed",
    "Error: HttpOpenRequest failed", "Error: Send request timed out", "Error: HttpSendRequest failed",
    "Error: Receive data timed out", "Error: Receive data failed",
};

bool IsFixedErrorText(const UnicodeString& text) {
  for (const char* fixed : kErrorTexts) {
    if (text == rtl::Utf8ToUtf16(fixed)) return true;
  }
  return false;
}

bool IsValidUtf16(const UnicodeString& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool HasNoBlankOrControl(const std::string& text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

UnicodeString ConsumeWide(FuzzedDataProvider& input, size_t maxUnits) {
  UnicodeString text;
  const size_t units = input.ConsumeIntegralInRange<size_t>(0, maxUnits);
  for (size_t i = 0; i < units && input.remaining_bytes() > 0; ++i) {
    text.push_back(input.ConsumeIntegral<char16_t>());
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  net::SetDefaultHttpClient(std::make_unique<ScriptedClient>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  static constexpr std::array<const char*, 3> kCodePages = {"UTF-8", "GBK", "BIG5"};
  FUZZ_CHECK(os::SetAnsiCodePage(input.PickValueInArray(kCodePages)));

  // Mostly a URL that splits, so the answers get examined too.
  UnicodeString url = input.ConsumeBool() ? UnicodeString(u"https://") : UnicodeString();
  url += rtl::Utf8ToUtf16(input.ConsumeRandomLengthString(300));
  const UnicodeString verb = input.ConsumeBool() ? UnicodeString(u"GET") : ConsumeWide(input, 8);
  const UnicodeString requestBody = ConsumeWide(input, 64);

  Exchange& exchange = CurrentExchange();
  exchange = Exchange();
  exchange.answer.failure = static_cast<net::HttpFailure>(
      input.ConsumeIntegralInRange<int>(0, static_cast<int>(net::HttpFailure::Cancelled)));
  exchange.answer.status = input.ConsumeIntegralInRange<long>(0, 999);
  exchange.answer.answerStarted = input.ConsumeBool();
  exchange.answer.body = input.ConsumeRemainingBytesAsString();

  const UnicodeString result = logic::HttpGetText(url, verb, requestBody);
  const net::HttpResponse& answer = exchange.answer;

  UnicodeString splitError;
  const std::optional<logic::HttpTarget> target = logic::SplitRequestUrl(url, splitError);
  FUZZ_CHECK(target.has_value() == exchange.asked.has_value());
  FUZZ_CHECK(target.has_value() == splitError.empty());
  if (!target) {
    FUZZ_CHECK(result == splitError);
    FUZZ_CHECK(IsFixedErrorText(result));
    return 0;
  }

  const net::HttpRequest& asked = *exchange.asked;
  FUZZ_CHECK(exchange.askedCap == logic::kMaxServiceAnswerBytes);
  FUZZ_CHECK(asked.url == net::TlsUrl(*target));
  FUZZ_CHECK(asked.url.rfind("https://", 0) == 0);
  FUZZ_CHECK(HasNoBlankOrControl(asked.url));
  FUZZ_CHECK(target->port >= 1 && target->port <= 65535);
  FUZZ_CHECK(target->host.find_first_of("/@?# ") == std::string::npos);
  FUZZ_CHECK(!target->path.empty() && target->path.front() == '/');

  if (!answer.Ok()) {
    FUZZ_CHECK(IsFixedErrorText(result));
  } else if (!answer.Is2xx()) {
    FUZZ_CHECK(result == rtl::Utf8ToUtf16("Error: HTTP status " + std::to_string(answer.status)));
  } else {
    FUZZ_CHECK(result == os::AnsiToUtf16(answer.body).value_or(UnicodeString()));
    FUZZ_CHECK(answer.body.empty() == result.empty());
    FUZZ_CHECK(IsValidUtf16(result));
  }
  // What the service routines examine: at most 1023 bytes, and every failure
  // of the request counts as a service error.
  const std::string head = logic::ServiceAnswerHead(result);
  FUZZ_CHECK(head.size() <= 1023);
  if (!answer.Ok() || !answer.Is2xx()) FUZZ_CHECK(logic::IsServiceErrorText(head));
  return 0;
}
