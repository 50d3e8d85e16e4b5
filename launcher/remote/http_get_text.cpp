#include "launcher/remote/http_get_text.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/os/codepage.h"
#include "platform/os/tls_trust.h"

// How libcurl's outcomes become the request's error texts. The texts name
// the steps of the Windows Internet API the launcher was designed on; that
// API resolves and connects lazily, so a host that cannot be resolved or
// reached, a refused connection and a failed TLS handshake all surface when
// the request is sent:
//
//   URL without "://"                               "Error: Invalid URL format"
//   libcurl handle cannot be made                   "Error: InternetOpen failed"
//   empty or malformed host, bad port number        "Error: InternetConnect failed"
//   libcurl refuses the URL or an option            "Error: HttpOpenRequest failed"
//   connect time-out (10 s, TLS handshake included),
//   or 10 s without data before the answer's
//   status line arrived                             "Error: Send request timed out"
//   any other failure before the status line
//   (resolve, refused, reset, TLS or certificate
//   errors, nothing answered, a redirect to
//   anything but https)                             "Error: HttpSendRequest failed"
//   10 s without data once the answer has begun     "Error: Receive data timed out"
//   the connection failed in the middle of the
//   answer (short body, reset)                      "Error: Receive data failed"
//   complete answer whose status is not 2xx         "Error: HTTP status N"
//
// A truncated answer is never returned as if it were whole. Redirects are
// followed (at most 10), over TLS only.

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "MyApp";
constexpr long kConnectTimeoutMs = 10000;
constexpr Clock::duration kReceiveTimeout = std::chrono::seconds(10);
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kMaxRedirects = 10;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct Transfer {
  std::string body;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t uploaded = 0;
  bool connected = false;        // a connection is up and a request is on its way
  bool answerStarted = false;    // the current request's status line has arrived
  bool idleTimedOut = false;
};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->body.append(data, size * count);
  t->lastActivity = Clock::now();
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  (void)data;
  auto* t = static_cast<Transfer*>(user);
  t->answerStarted = true;
  t->lastActivity = Clock::now();
  return size * count;
}

// Called for every request (redirects included) once its connection is up.
int OnRequestReady(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->answerStarted = false;
  t->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this at least about once a second, also while nothing moves.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  if (ulnow != t->uploaded) {
    t->uploaded = ulnow;
    t->lastActivity = now;
  }
  if (t->connected && now - t->lastActivity >= kReceiveTimeout) {
    t->idleTimedOut = true;
    return 1;
  }
  return 0;
}

bool IsHostByte(unsigned char c) {
  if (c >= 0x80) return true;  // an international name, checked by libcurl
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// Bytes a URL may not carry as they are: blanks, controls and non-ASCII.
std::string EncodePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

UnicodeString ErrorText(const char* text) { return rtl::Utf8ToUtf16(text); }

template <typename T>
bool Set(CURL* curl, CURLoption option, T value) {
  return curl_easy_setopt(curl, option, value) == CURLE_OK;
}

}  // namespace

std::optional<HttpTarget> SplitRequestUrl(std::u16string_view url, UnicodeString& error) {
  const size_t schemeEnd = url.find(u"://");
  if (schemeEnd == std::u16string_view::npos) {
    error = ErrorText("Error: Invalid URL format");
    return std::nullopt;
  }
  const std::string rest = rtl::Utf16ToUtf8(url.substr(schemeEnd + 3));
  const size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  HttpTarget target;
  target.path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
  error = ErrorText("Error: InternetConnect failed");

  // "[v6]:port", "name:port" or just the name.
  size_t portSep = std::string::npos;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos || close < 2) return std::nullopt;
    for (size_t i = 1; i < close; ++i) {
      if (!IsIpv6Byte(static_cast<unsigned char>(host[i]))) return std::nullopt;
    }
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::nullopt;
      portSep = close + 1;
    }
  } else {
    portSep = host.find(':');
  }
  if (portSep != std::string::npos) {
    const std::string digits = host.substr(portSep + 1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    long port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    target.port = port;
    host.resize(portSep);
  }
  if (host.empty()) return std::nullopt;
  if (host.front() != '[') {
    for (char c : host) {
      if (!IsHostByte(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  target.host = std::move(host);
  error.clear();
  return target;
}

UnicodeString HttpGetText(const UnicodeString& url, const UnicodeString& verb, const UnicodeString& body) {
  UnicodeString error;
  const std::optional<HttpTarget> target = SplitRequestUrl(url, error);
  if (!target) return error;

  GlobalInit();
  CurlHandle handle(curl_easy_init());
  if (!handle) return ErrorText("Error: InternetOpen failed");
  CURL* curl = handle.get();

  // Always TLS, whatever the URL's scheme said.
  const std::string requestUrl =
      "https://" + target->host + ":" + std::to_string(target->port) + EncodePath(target->path);
  const std::string method = rtl::Utf16ToUtf8(verb);
  const std::string data = os::Utf16ToAnsi(body).value_or(std::string());

  Transfer transfer;
  bool ok = Set(curl, CURLOPT_URL, requestUrl.c_str());
  ok = Set(curl, CURLOPT_PROTOCOLS_STR, "https") && ok;
  ok = Set(curl, CURLOPT_FOLLOWLOCATION, 1L) && ok;
  ok = Set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") && ok;
  ok = Set(curl, CURLOPT_MAXREDIRS, kMaxRedirects) && ok;
  ok = Set(curl, CURLOPT_USERAGENT, kUserAgent) && ok;
  ok = Set(curl, CURLOPT_PROXY, "") && ok;
  ok = Set(curl, CURLOPT_NOPROXY, "*") && ok;
  ok = Set(curl, CURLOPT_NOSIGNAL, 1L) && ok;
  ok = Set(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) && ok;
  ok = Set(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes) && ok;
  ok = os::ApplyTlsVerification(curl) && ok;
  ok = Set(curl, CURLOPT_WRITEFUNCTION, OnBody) && ok;
  ok = Set(curl, CURLOPT_WRITEDATA, &transfer) && ok;
  ok = Set(curl, CURLOPT_HEADERFUNCTION, OnHeader) && ok;
  ok = Set(curl, CURLOPT_HEADERDATA, &transfer) && ok;
  ok = Set(curl, CURLOPT_PREREQFUNCTION, OnRequestReady) && ok;
  ok = Set(curl, CURLOPT_PREREQDATA, &transfer) && ok;
  ok = Set(curl, CURLOPT_NOPROGRESS, 0L) && ok;
  ok = Set(curl, CURLOPT_XFERINFOFUNCTION, OnProgress) && ok;
  ok = Set(curl, CURLOPT_XFERINFODATA, &transfer) && ok;
  if (!data.empty()) {
    ok = Set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size())) && ok;
    ok = Set(curl, CURLOPT_POSTFIELDS, data.c_str()) && ok;
    if (method != "POST") ok = Set(curl, CURLOPT_CUSTOMREQUEST, method.c_str()) && ok;
  } else if (method == "HEAD") {
    ok = Set(curl, CURLOPT_NOBODY, 1L) && ok;
  } else if (method != "GET") {
    ok = Set(curl, CURLOPT_CUSTOMREQUEST, method.c_str()) && ok;
  }
  if (!ok) return ErrorText("Error: HttpOpenRequest failed");

  const CURLcode result = curl_easy_perform(curl);
  switch (result) {
    case CURLE_OK:
      break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorText(transfer.connected ? "Error: HttpSendRequest failed" : "Error: HttpOpenRequest failed");
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorText(transfer.answerStarted ? "Error: Receive data timed out" : "Error: Send request timed out");
    case CURLE_ABORTED_BY_CALLBACK:
      if (transfer.idleTimedOut) {
        return ErrorText(transfer.answerStarted ? "Error: Receive data timed out"
                                                : "Error: Send request timed out");
      }
      return ErrorText("Error: HttpSendRequest failed");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2_STREAM:
      if (transfer.answerStarted) return ErrorText("Error: Receive data failed");
      return ErrorText("Error: HttpSendRequest failed");
    default:
      return ErrorText("Error: HttpSendRequest failed");
  }

  long statusCode = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &statusCode);
  if (statusCode < 200 || statusCode > 299) {
    return ErrorText(("Error: HTTP status " + std::to_string(statusCode)).c_str());
  }
  // The whole answer at once, so a character is never cut between reads.
  return os::AnsiToUtf16(transfer.body).value_or(UnicodeString());
}
