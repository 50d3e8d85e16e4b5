// The HTTP client on libcurl. Each call drives one easy handle through a
// multi handle of its own, so the loop wakes at least every kPollMs while
// nothing arrives: that is where the cancel flag and the idle time-out are
// checked, instead of waiting for libcurl's once-a-second progress call.
//
// How libcurl's outcomes become failures:
//
//   URL without "://", bad host or port             InvalidUrl (libcurl is not asked)
//   no handle                                       InitFailed
//   libcurl refuses an option, or the URL before
//   any connection                                  OptionRefused
//   connect time-out (TLS handshake included)       ConnectTimedOut
//   connected, then idle before the status line     SendTimedOut
//   any other failure before the status line
//   (resolve, refused, reset, TLS or certificate
//   errors, nothing answered, a redirect to
//   anything but https)                             SendFailed
//   idle once the answer has begun                  ReceiveTimedOut
//   the connection failed in the middle of the
//   answer (short body, reset)                      ReceiveFailed
#include <curl/curl.h>

#include <array>
#include <chrono>
#include <exception>
#include <mutex>

#include "platform/net/http_client.h"
#include "platform/net/proxy.h"
#include "platform/net/tls_trust.h"
#include "platform/net/url.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl with this buffer keeps up with the curl tool on loopback TLS.
constexpr long kReceiveBufferBytes = 512 * 1024;
// Longest sleep of the transfer loop while no socket is ready.
constexpr int kPollMs = 100;

enum class BodyMode { Memory, Sink, None };
enum class Stop { None, Cancelled, IdleTimedOut, TooLarge, SinkRefused };

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Keeps an easy handle in a multi handle; removes it before either is freed.
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
  ~Attachment() {
    if (ok_) curl_multi_remove_handle(multi_, easy_);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  bool Ok() const { return ok_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool ok_;
};

struct Transfer {
  explicit Transfer(const HttpRequest& r) : request(r) {}

  const HttpRequest& request;
  BodyMode mode = BodyMode::None;
  size_t maxBodyBytes = 0;
  const BodySink* sink = nullptr;
  const ProgressCallback* progress = nullptr;

  HttpResponse response;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t uploaded = 0;
  bool connected = false;     // a connection is up and a request is on its way
  bool bodyChecked = false;   // the current answer's first body byte was seen
  bool discardBody = false;   // the current answer's body does not go to the sink
  Stop stop = Stop::None;
  // Thrown by a caller's callback; carried past libcurl's C frames and
  // rethrown once the handles are released.
  std::exception_ptr thrown;

  bool CancelRaised() const { return request.cancel != nullptr && request.cancel->load(); }
  bool Idle(Clock::time_point now) const {
    return connected && now - lastActivity >= std::chrono::milliseconds(request.idleTimeoutMs);
  }
};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A status line starts a new answer (an interim one, or the next after a
// redirect): only the last answer's headers are kept, and its body is
// judged afresh.
void TakeHeaderLine(Transfer& t, std::string_view line) {
  if (!net::TakeHeaderLine(t.response, line)) return;
  t.bodyChecked = false;
  t.discardBody = false;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = Clock::now();
  t->response.answerStarted = true;
  TakeHeaderLine(*t, std::string_view(data, size * count));
  return size * count;
}

// Decides, at the first body byte of an answer, whether the sink sees it:
// only a 2xx body does, so an error page never lands in a caller's file.
bool CheckAnswerForSink(Transfer& t) {
  if (t.bodyChecked) return true;
  t.bodyChecked = true;
  if (!t.response.Is2xx()) {
    t.discardBody = true;
    return true;
  }
  if (t.request.acceptAnswer && !t.request.acceptAnswer(t.response.status, t.response.headers)) {
    t.stop = Stop::SinkRefused;
    return false;
  }
  return true;
}

// Returning anything but `n` makes libcurl end the transfer.
size_t TakeBody(Transfer* t, const char* data, size_t n) {
  if (t->CancelRaised()) {
    t->stop = Stop::Cancelled;
    return 0;
  }
  if (t->mode == BodyMode::Memory) {
    if (n > t->maxBodyBytes - t->response.body.size()) {
      t->stop = Stop::TooLarge;
      return 0;
    }
    t->response.body.append(data, n);
  } else if (t->mode == BodyMode::Sink) {
    if (!CheckAnswerForSink(*t)) return 0;
    if (t->discardBody) return n;
    if (*t->sink && !(*t->sink)(data, n)) {
      t->stop = Stop::SinkRefused;
      return 0;
    }
  }
  t->response.bodyBytes += static_cast<int64_t>(n);
  if (t->progress != nullptr && *t->progress) {
    (*t->progress)(t->response.bodyBytes, t->response.ContentLength().value_or(0));
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = Clock::now();
  try {
    const size_t taken = TakeBody(t, data, size * count);
    // A sink that held the block (a speed limit) kept the peer waiting, not
    // the other way round.
    t->lastActivity = Clock::now();
    return taken;
  } catch (...) {
    t->thrown = std::current_exception();
    t->stop = Stop::Cancelled;
    return 0;
  }
}

// Called for every request (redirects included) once its connection is up.
int OnRequestReady(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->response.answerStarted = false;
  t->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Sent request bytes count as activity as well.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (ulnow != t->uploaded) {
    t->uploaded = ulnow;
    t->lastActivity = Clock::now();
  }
  return 0;
}

template <typename T>
bool Set(CURL* easy, CURLoption option, T value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

bool SetTlsTrust(CURL* easy) {
  // Nothing older than TLS 1.2, whatever the TLS library's own settings allow.
  bool ok = Set(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  ok = Set(easy, CURLOPT_SSL_VERIFYPEER, 1L) && ok;
  ok = Set(easy, CURLOPT_SSL_VERIFYHOST, 2L) && ok;
  // An https proxy is checked as strictly as the server behind it.
  ok = Set(easy, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) && ok;
  ok = Set(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L) && ok;
  ok = Set(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L) && ok;
  if (const std::optional<std::string> file = TrustedCertificateFile()) {
    ok = Set(easy, CURLOPT_CAINFO, file->c_str()) && ok;
    // The file replaces the store: the built-in certificate folder is not consulted.
    ok = Set(easy, CURLOPT_CAPATH, nullptr) && ok;
    ok = Set(easy, CURLOPT_PROXY_CAINFO, file->c_str()) && ok;
    ok = Set(easy, CURLOPT_PROXY_CAPATH, nullptr) && ok;
  }
  return ok;
}

// The proxy of the setting, or none, or (with no setting) libcurl's reading
// of the standard variables. An http proxy is always asked to CONNECT, so
// TLS runs end to end with the server.
bool SetProxy(CURL* easy) {
  const std::string proxy = CurrentProxy();
  if (proxy.empty()) return Set(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
  if (proxy == "none") {
    bool ok = Set(easy, CURLOPT_PROXY, "");
    return Set(easy, CURLOPT_NOPROXY, "*") && ok;
  }
  bool ok = Set(easy, CURLOPT_PROXY, proxy.c_str());
  // The setting carries every request, whatever no_proxy says.
  ok = Set(easy, CURLOPT_NOPROXY, "") && ok;
  return Set(easy, CURLOPT_HTTPPROXYTUNNEL, 1L) && ok;
}

bool SetConnection(CURL* easy, const std::string& url, const HttpRequest& request) {
  bool ok = Set(easy, CURLOPT_URL, url.c_str());
  ok = Set(easy, CURLOPT_PROTOCOLS_STR, "https") && ok;
  ok = Set(easy, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L) && ok;
  ok = Set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") && ok;
  ok = Set(easy, CURLOPT_MAXREDIRS, request.maxRedirects) && ok;
  ok = Set(easy, CURLOPT_USERAGENT, request.userAgent.c_str()) && ok;
  ok = SetProxy(easy) && ok;
  ok = Set(easy, CURLOPT_NOSIGNAL, 1L) && ok;
  ok = Set(easy, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs) && ok;
  ok = Set(easy, CURLOPT_BUFFERSIZE, request.receiveBufferBytes > 0 ? request.receiveBufferBytes : kReceiveBufferBytes) &&
       ok;
  return SetTlsTrust(easy) && ok;
}

bool SetCallbacks(CURL* easy, Transfer& t) {
  bool ok = Set(easy, CURLOPT_WRITEFUNCTION, OnBody);
  ok = Set(easy, CURLOPT_WRITEDATA, &t) && ok;
  ok = Set(easy, CURLOPT_HEADERFUNCTION, OnHeader) && ok;
  ok = Set(easy, CURLOPT_HEADERDATA, &t) && ok;
  ok = Set(easy, CURLOPT_PREREQFUNCTION, OnRequestReady) && ok;
  ok = Set(easy, CURLOPT_PREREQDATA, &t) && ok;
  ok = Set(easy, CURLOPT_NOPROGRESS, 0L) && ok;
  ok = Set(easy, CURLOPT_XFERINFOFUNCTION, OnProgress) && ok;
  return Set(easy, CURLOPT_XFERINFODATA, &t) && ok;
}

bool SetMethod(CURL* easy, const HttpRequest& request, bool head) {
  if (head) return Set(easy, CURLOPT_NOBODY, 1L);
  bool ok = true;
  if (!request.body.empty()) {
    ok = Set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    ok = Set(easy, CURLOPT_POSTFIELDS, request.body.c_str()) && ok;
    if (request.method != "POST") ok = Set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) && ok;
  } else if (request.method == "HEAD") {
    ok = Set(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    ok = Set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return ok;
}

HeaderList MakeHeaderList(const std::vector<std::string>& headers, bool& ok) {
  HeaderList list;
  for (const std::string& header : headers) {
    curl_slist* longer = curl_slist_append(list.get(), header.c_str());
    if (longer == nullptr) {
      ok = false;
      break;
    }
    static_cast<void>(list.release());
    list.reset(longer);
  }
  return list;
}

HttpFailure FailureOfStop(const Transfer& t) {
  switch (t.stop) {
    case Stop::Cancelled: return HttpFailure::Cancelled;
    case Stop::TooLarge: return HttpFailure::TooLarge;
    case Stop::SinkRefused: return HttpFailure::SinkRefused;
    case Stop::IdleTimedOut:
      return t.response.answerStarted ? HttpFailure::ReceiveTimedOut : HttpFailure::SendTimedOut;
    case Stop::None: break;
  }
  return HttpFailure::None;
}

HttpFailure FailureOfResult(const Transfer& t, CURLcode result) {
  if (t.stop != Stop::None) return FailureOfStop(t);
  switch (result) {
    case CURLE_OK:
      return HttpFailure::None;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return t.connected ? HttpFailure::SendFailed : HttpFailure::OptionRefused;
    case CURLE_OPERATION_TIMEDOUT:
      if (t.response.answerStarted) return HttpFailure::ReceiveTimedOut;
      return t.connected ? HttpFailure::SendTimedOut : HttpFailure::ConnectTimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2_STREAM:
      return t.response.answerStarted ? HttpFailure::ReceiveFailed : HttpFailure::SendFailed;
    default:
      return HttpFailure::SendFailed;
  }
}

// Runs the transfer until libcurl ends it, the cancel flag is raised or the
// connection has been idle too long.
CURLcode Drive(CURLM* multi, Transfer& t) {
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
      }
      return CURLE_GOT_NOTHING;
    }
    if (t.CancelRaised()) {
      t.stop = Stop::Cancelled;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    if (t.Idle(Clock::now())) {
      t.stop = Stop::IdleTimedOut;
      return CURLE_OPERATION_TIMEDOUT;
    }
    if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  }
}

HttpResponse Failed(HttpFailure failure, std::string detail) {
  HttpResponse response;
  response.failure = failure;
  response.detail = std::move(detail);
  return response;
}

HttpResponse Perform(Transfer& t, bool head) {
  const std::optional<UrlTarget> target = SplitUrl(t.request.url);
  if (!target) return Failed(HttpFailure::InvalidUrl, "malformed URL");
  // Always TLS, whatever the URL's scheme said.
  const std::string url = TlsUrl(*target);

  GlobalInit();
  EasyHandle easy(curl_easy_init());
  MultiHandle multi(curl_multi_init());
  if (!easy || !multi) return Failed(HttpFailure::InitFailed, "no libcurl handle");

  std::array<char, CURL_ERROR_SIZE> errorText{};
  bool ok = SetConnection(easy.get(), url, t.request);
  ok = SetCallbacks(easy.get(), t) && ok;
  ok = SetMethod(easy.get(), t.request, head) && ok;
  ok = Set(easy.get(), CURLOPT_ERRORBUFFER, errorText.data()) && ok;
  const HeaderList headers = MakeHeaderList(t.request.headers, ok);
  if (headers) ok = Set(easy.get(), CURLOPT_HTTPHEADER, headers.get()) && ok;
  if (!ok) return Failed(HttpFailure::OptionRefused, "libcurl refused an option");

  CURLcode result = CURLE_OK;
  {
    const Attachment attachment(multi.get(), easy.get());
    result = attachment.Ok() ? Drive(multi.get(), t) : CURLE_FAILED_INIT;
  }
  if (t.thrown) std::rethrow_exception(t.thrown);
  if (result == CURLE_FAILED_INIT) return Failed(HttpFailure::InitFailed, "no libcurl transfer");

  HttpResponse response = std::move(t.response);
  response.failure = FailureOfResult(t, result);
  if (response.failure == HttpFailure::None) {
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  } else if (t.stop != Stop::None) {
    response.detail = std::string(FailureName(response.failure));
  } else {
    response.detail = errorText[0] != '\0' ? std::string(errorText.data()) : std::string(curl_easy_strerror(result));
  }
  return response;
}

class CurlHttpClient : public HttpClient {
 public:
  HttpResponse GetToMemory(const HttpRequest& request, size_t maxBodyBytes,
                           const ProgressCallback& progress) override {
    Transfer t(request);
    t.mode = BodyMode::Memory;
    t.maxBodyBytes = maxBodyBytes;
    t.progress = &progress;
    return Perform(t, false);
  }

  HttpResponse GetToSink(const HttpRequest& request, const BodySink& sink, const ProgressCallback& progress) override {
    Transfer t(request);
    t.mode = BodyMode::Sink;
    t.sink = &sink;
    t.progress = &progress;
    return Perform(t, false);
  }

  HttpResponse Head(const HttpRequest& request) override {
    Transfer t(request);
    return Perform(t, true);
  }
};

}  // namespace

std::unique_ptr<HttpClient> MakeCurlHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace net
