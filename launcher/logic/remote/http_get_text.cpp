#include "launcher/logic/remote/http_get_text.h"

#include "platform/net/http_client.h"
#include "platform/os/codepage.h"

namespace logic {

// How the client's failures become the request's error texts. The texts name
// the steps of the Windows Internet API the launcher was designed on; that
// API resolves and connects lazily, so a host that cannot be resolved or
// reached, a refused connection and a failed TLS handshake all surface when
// the request is sent:
//
//   URL without "://"                               "Error: Invalid URL format"
//   no transfer can be made                         "Error: InternetOpen failed"
//   empty or malformed host, bad port number        "Error: InternetConnect failed"
//   the transfer refuses the URL or an option       "Error: HttpOpenRequest failed"
//   connect time-out (10 s, TLS handshake included),
//   or 10 s without data before the answer's
//   status line arrived                             "Error: Send request timed out"
//   any other failure before the status line
//   (resolve, refused, reset, TLS or certificate
//   errors, nothing answered, a redirect to
//   anything but https)                             "Error: HttpSendRequest failed"
//   10 s without data once the answer has begun     "Error: Receive data timed out"
//   the connection failed in the middle of the
//   answer (short body, reset), or the answer
//   passed kMaxServiceAnswerBytes                   "Error: Receive data failed"
//   complete answer whose status is not 2xx         "Error: HTTP status N"
//
// A truncated answer is never returned as if it were whole. Redirects are
// followed (at most 10), over TLS only.

namespace {

UnicodeString ErrorText(const char* text) { return rtl::Utf8ToUtf16(text); }

UnicodeString FailureText(const net::HttpResponse& response) {
  switch (response.failure) {
    case net::HttpFailure::None:
      break;
    case net::HttpFailure::InitFailed:
      return ErrorText("Error: InternetOpen failed");
    case net::HttpFailure::InvalidUrl:
      return ErrorText("Error: InternetConnect failed");
    case net::HttpFailure::OptionRefused:
      return ErrorText("Error: HttpOpenRequest failed");
    case net::HttpFailure::ConnectTimedOut:
    case net::HttpFailure::SendTimedOut:
      return ErrorText("Error: Send request timed out");
    case net::HttpFailure::SendFailed:
      return ErrorText("Error: HttpSendRequest failed");
    case net::HttpFailure::ReceiveTimedOut:
      return ErrorText("Error: Receive data timed out");
    case net::HttpFailure::ReceiveFailed:
    case net::HttpFailure::TooLarge:
      return ErrorText("Error: Receive data failed");
    case net::HttpFailure::SinkRefused:
    case net::HttpFailure::Cancelled:
      return ErrorText(response.answerStarted ? "Error: Receive data failed" : "Error: HttpSendRequest failed");
  }
  return {};
}

}  // namespace

std::optional<HttpTarget> SplitRequestUrl(std::u16string_view url, UnicodeString& error) {
  net::UrlFault fault = net::UrlFault::None;
  std::optional<HttpTarget> target = net::SplitUrl(rtl::Utf16ToUtf8(url), &fault);
  if (fault == net::UrlFault::NoScheme) {
    error = ErrorText("Error: Invalid URL format");
  } else if (fault == net::UrlFault::BadHost) {
    error = ErrorText("Error: InternetConnect failed");
  } else {
    error.clear();
  }
  return target;
}

namespace {

// The request; on success an empty text and the answer's bytes in `*bytes`.
UnicodeString Request(const UnicodeString& url, const UnicodeString& verb, const UnicodeString& body,
                      std::string* bytes, std::string* cause) {
  if (cause != nullptr) cause->clear();
  const auto failed = [cause](const UnicodeString& text, const std::string& why) {
    if (cause != nullptr) *cause = why;
    return text;
  };
  UnicodeString error;
  const std::optional<HttpTarget> target = SplitRequestUrl(url, error);
  if (!target) return failed(error, rtl::Utf16ToUtf8(url));

  net::HttpRequest request;
  request.url = net::TlsUrl(*target);
  request.method = rtl::Utf16ToUtf8(verb);
  request.body = os::Utf16ToAnsi(body).value_or(std::string());
  net::HttpResponse response = net::DefaultHttpClient().GetToMemory(request, kMaxServiceAnswerBytes);
  if (!response.Ok()) {
    return failed(FailureText(response), response.detail.empty() ? request.url : request.url + ": " + response.detail);
  }
  if (!response.Is2xx()) {
    std::string status("Error: HTTP status ");
    status += std::to_string(response.status);
    return failed(ErrorText(status.c_str()), request.url);
  }
  *bytes = std::move(response.body);
  return {};
}

}  // namespace

UnicodeString HttpGetText(const UnicodeString& url, const UnicodeString& verb, const UnicodeString& body,
                          std::string* cause) {
  std::string bytes;
  const UnicodeString error = Request(url, verb, body, &bytes, cause);
  if (!error.empty()) return error;
  // The whole answer at once, so a character is never cut between reads.
  return os::AnsiToUtf16(bytes).value_or(UnicodeString());
}

UnicodeString HttpGetBytes(const UnicodeString& url, std::string* bytes, std::string* cause) {
  return Request(url, u"GET", UnicodeString(), bytes, cause);
}

}  // namespace logic
