#pragma once
// The programs' one HTTP client: GET into memory (with a size cap), HEAD, and
// GET (ranged or whole) streamed into a caller's sink, with the answer's
// status and headers, progress reports and a cancel that takes effect within
// about a second even while no data arrives. Every request is TLS with the
// peer certificate and host name verified (see tls_trust.h); the scheme of
// the URL is not used, so "http://host/x" is fetched as "https://host/x".
// Requests go through the proxy of proxy.h. Safe to use from any thread; one request per call.
// A callback that throws ends the transfer; the exception reaches the caller.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// What went wrong, in the order a request meets it. The launcher's request
// routines map these onto their own error texts.
enum class HttpFailure {
  None,
  InvalidUrl,       // no "://", an empty or malformed host, a bad port
  InitFailed,       // the transfer could not be set up (libcurl refused a handle)
  OptionRefused,    // the transfer refused one of its settings
  ConnectTimedOut,  // no connection (TLS handshake included) within the connect time-out
  SendTimedOut,     // connected, but no answer began within the idle time-out
  SendFailed,       // anything else before the status line: resolve, refused, reset, TLS, certificate
  ReceiveTimedOut,  // the answer began, then nothing arrived for the idle time-out
  ReceiveFailed,    // the connection failed in the middle of the answer (short body, reset)
  TooLarge,         // the in-memory body passed its cap
  SinkRefused,      // the caller's sink returned false
  Cancelled,        // the cancel flag was raised
};

// A short English name of the failure for logs ("receive timed out").
std::string_view FailureName(HttpFailure failure);

struct HttpHeader {
  std::string name;
  std::string value;
};

// The first value of a header, found ignoring case; nullopt when absent.
std::optional<std::string> FindHeader(const std::vector<HttpHeader>& headers, std::string_view name);

struct HttpRequest {
  std::string url;
  std::string method = "GET";  // "GET", "HEAD", "POST", or another verb
  std::string body;            // sent as the request's data when not empty
  // Extra request headers, each "Name: value" (for example "Range: bytes=0-1").
  std::vector<std::string> headers;
  long connectTimeoutMs = 10000;
  // Time without any byte received (or sent) before the transfer fails.
  long idleTimeoutMs = 10000;
  // Redirects are followed over TLS only, at most this many (0: not followed).
  long maxRedirects = 10;
  std::string userAgent = "MyApp";
  // The receive buffer, which bounds the block a sink gets (0: the
  // client's own size).
  long receiveBufferBytes = 0;
  // Raised from any thread to stop the transfer; checked at least every
  // 100 ms and on every received chunk.
  const std::atomic<bool>* cancel = nullptr;
  // GetToSink: called with the answer's status and headers before the first
  // byte of a 2xx body reaches the sink; false stops the transfer with
  // SinkRefused (for example a ranged GET answered 200 instead of 206).
  std::function<bool(long status, const std::vector<HttpHeader>& headers)> acceptAnswer;
};

struct HttpResponse {
  HttpFailure failure = HttpFailure::None;
  long status = 0;                   // the last answer's status code, 0 if none arrived
  std::vector<HttpHeader> headers;   // the last answer's headers
  std::string body;                  // GetToMemory only
  int64_t bodyBytes = 0;             // body bytes received (passed to the sink or kept)
  bool answerStarted = false;        // a status line arrived
  std::string detail;                // libcurl's own words, for logs

  bool Ok() const { return failure == HttpFailure::None; }
  bool Is2xx() const { return status >= 200 && status <= 299; }
  std::optional<std::string> Header(std::string_view name) const { return FindHeader(headers, name); }
  // Content-Length, or nullopt when absent or not a number.
  std::optional<int64_t> ContentLength() const;
};

// One header line of an answer as it arrives (its line end included) into
// `response`: a status line ("HTTP/...") starts a new answer, whose status it
// sets, and drops the headers of the one before (an interim answer, or a
// redirect); a line that starts with a blank continues the last header; any
// other line with a colon adds a header, name and value without the blanks
// around them. True when the line started a new answer.
bool TakeHeaderLine(HttpResponse& response, std::string_view line);

// Receives the body in order, chunk by chunk; returning false stops the
// transfer with HttpFailure::SinkRefused.
using BodySink = std::function<bool(const char* data, size_t size)>;
// Bytes of the body received so far and the total the answer announced (0
// when unknown); called on the requesting thread, often.
using ProgressCallback = std::function<void(int64_t received, int64_t total)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // The whole body in memory, at most `maxBodyBytes` (more is TooLarge).
  virtual HttpResponse GetToMemory(const HttpRequest& request, size_t maxBodyBytes,
                                   const ProgressCallback& progress = {}) = 0;
  // The body handed to `sink` as it arrives; the response's body stays empty.
  // Only a 2xx answer's body reaches the sink (an error page is dropped, so
  // it never lands in a file); the caller reads the status afterwards.
  // A ranged GET is a request with a "Range: bytes=A-B" header.
  virtual HttpResponse GetToSink(const HttpRequest& request, const BodySink& sink,
                                 const ProgressCallback& progress = {}) = 0;
  // A HEAD request (request.method is ignored).
  virtual HttpResponse Head(const HttpRequest& request) = 0;
};

// The libcurl client. One object may be shared by threads: every call makes
// its own transfer.
std::unique_ptr<HttpClient> MakeCurlHttpClient();
// The Windows build's client, on WinHTTP (winhttp_http_client.cpp).
std::unique_ptr<HttpClient> MakeWinHttpClient();

// The process-wide client the programs use; tests may replace it (an empty
// pointer restores the libcurl client).
HttpClient& DefaultHttpClient();
void SetDefaultHttpClient(std::unique_ptr<HttpClient> client);

}  // namespace net
