// The HTTP client of the Windows build, on WinHTTP in synchronous mode. TLS,
// its versions and the certificate store are the system's; the file that
// TrustedCertificateFile names replaces the store, as for libcurl: the
// server's chain must then end in one of its certificates (checked before
// the request is sent, see CheckServer). A cancel flag is watched by a
// thread of the call, which closes the request: a read blocked in WinHTTP
// returns at once.
//
// How WinHTTP's outcomes become failures:
//
//   URL without "://", bad host or port             InvalidUrl (WinHTTP is not asked)
//   no session, connection or request handle        InitFailed
//   WinHTTP refuses an option, a kind of proxy it
//   cannot use (https://, socks5h://)               OptionRefused
//   time-out while the request is sent (connect
//   and TLS handshake included)                     ConnectTimedOut
//   time-out waiting for the status line            SendTimedOut
//   any other failure before the status line
//   (resolve, refused, reset, TLS or certificate)   SendFailed
//   time-out once the answer has begun              ReceiveTimedOut
//   failure in the middle of the answer, or fewer
//   bytes than Content-Length                       ReceiveFailed
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/net/proxy.h"
#include "platform/net/tls_trust.h"
#include "platform/net/url.h"
#include "platform/os/wide_win.h"

namespace net {
namespace {

constexpr size_t kReceiveBufferBytes = 512 * 1024;
constexpr int kCancelPollMs = 50;

struct InternetHandle {
  HINTERNET h = nullptr;
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : h(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (h != nullptr) ::WinHttpCloseHandle(h);
  }
};

HttpResponse Failed(HttpFailure failure, std::string detail) {
  HttpResponse response;
  response.failure = failure;
  response.detail = std::move(detail);
  return response;
}

std::string ErrorText(const char* step, DWORD error) {
  return std::string(step) + " failed (WinHTTP error " + std::to_string(error) + ")";
}

// The extra authorities of TrustedCertificateFile, read once per process.
class TrustedRoots {
 public:
  explicit TrustedRoots(const std::string& file) {
    store_ = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    std::string pem;
    if (FILE* f = ::_wfopen(os::win::Widen(file).c_str(), L"rb")) {
      char chunk[4096];
      size_t got = 0;
      while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) pem.append(chunk, got);
      std::fclose(f);
    }
    static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    for (size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + 1)) {
      const size_t end = pem.find(kEnd, at);
      if (end == std::string::npos) break;
      const std::string block = pem.substr(at, end + kEnd.size() - at);
      DWORD size = 0;
      if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                  nullptr, &size, nullptr, nullptr)) {
        continue;
      }
      std::vector<BYTE> der(size);
      if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                 der.data(), &size, nullptr, nullptr)) {
        der.resize(size);
        roots_.push_back(der);
        if (store_ != nullptr) {
          ::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        }
      }
    }
  }
  ~TrustedRoots() {
    if (store_ != nullptr) ::CertCloseStore(store_, 0);
  }
  TrustedRoots(const TrustedRoots&) = delete;
  TrustedRoots& operator=(const TrustedRoots&) = delete;

  bool Contains(PCCERT_CONTEXT cert) const {
    for (const std::vector<BYTE>& der : roots_) {
      if (der.size() == cert->cbCertEncoded && std::equal(der.begin(), der.end(), cert->pbCertEncoded)) return true;
    }
    return false;
  }
  HCERTSTORE Store() const { return store_; }
  bool Empty() const { return roots_.empty(); }

 private:
  HCERTSTORE store_ = nullptr;
  std::vector<std::vector<BYTE>> roots_;
};

std::shared_ptr<const TrustedRoots> RootsOf(const std::string& file) {
  static std::mutex mutex;
  static std::string loadedFile;
  static std::shared_ptr<const TrustedRoots> loaded;
  std::lock_guard lock(mutex);
  if (!loaded || loadedFile != file) {
    loaded = std::make_shared<const TrustedRoots>(file);
    loadedFile = file;
  }
  return loaded;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

// A DNS name of the certificate for `host`: the same name, or "*.rest" for
// a host of one more label (never for an address).
bool DnsNameMatches(std::wstring_view name, std::wstring_view host) {
  if (SameName(name, host)) return true;
  if (name.size() < 3 || name.substr(0, 2) != L"*.") return false;
  const size_t dot = host.find(L'.');
  return dot != std::wstring_view::npos && dot > 0 && SameName(name.substr(1), host.substr(dot));
}

// Whether the server's certificate names `host` among its alternative names:
// an address by its bytes, a name as above. (Wine's SSL policy knows no
// address names, so the check is made here, the same on every system.)
bool CertificateNamesHost(PCCERT_CONTEXT server, const std::wstring& host) {
  PCERT_EXTENSION extension = ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, server->pCertInfo->cExtension,
                                                  server->pCertInfo->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
    return false;
  }
  unsigned char address[16];
  size_t addressSize = 0;
  if (::InetPtonW(AF_INET, host.c_str(), address) == 1) {
    addressSize = 4;
  } else if (::InetPtonW(AF_INET6, host.c_str(), address) == 1) {
    addressSize = 16;
  }
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
      found = addressSize > 0 && entry.IPAddress.cbData == addressSize &&
              std::equal(address, address + addressSize, entry.IPAddress.pbData);
    } else if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && addressSize == 0) {
      found = DnsNameMatches(entry.pwszDNSName, host);
    }
  }
  ::LocalFree(names);
  return found;
}

// Whether the server's chain ends in one of `roots` and its certificate
// names `host`, by the system's chain building and SSL policy.
bool ChainEndsInRoots(PCCERT_CONTEXT server, const TrustedRoots& roots, const std::wstring& host) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!::CertGetCertificateChain(nullptr, server, nullptr, roots.Store(), &para, 0, nullptr, &chain)) return false;
  bool ok = chain->cChain > 0 && chain->rgpChain[0]->cElement > 0;
  if (ok) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    ok = roots.Contains(simple->rgpElement[simple->cElement - 1]->pCertContext);
    // Everything but the root's standing in the system store must hold.
    const DWORD errors = chain->TrustStatus.dwErrorStatus &
                         ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                             CERT_TRUST_IS_OFFLINE_REVOCATION);
    ok = ok && errors == 0;
  }
  if (ok) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
    extra.cbSize = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    extra.pwszServerName = const_cast<wchar_t*>(host.c_str());
    // The name is checked by CertificateNamesHost.
    extra.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
    policy.pvExtraPolicyPara = &extra;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    ok = ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0;
  }
  ::CertFreeCertificateChain(chain);
  return ok && CertificateNamesHost(server, host);
}

// One call's request handle, closed once: by the call, by the cancel
// watcher, or by the certificate check.
struct Request {
  std::atomic<HINTERNET> handle{nullptr};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> refusedServer{false};
  std::shared_ptr<const TrustedRoots> roots;
  std::wstring host;
  void Close() {
    if (HINTERNET h = handle.exchange(nullptr)) ::WinHttpCloseHandle(h);
  }
  HINTERNET Get() const { return handle.load(); }
};

// Before the request goes out on a new connection: the server's certificate
// against the trusted file's authorities.
void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  auto* request = reinterpret_cast<Request*>(context);
  if (request == nullptr || status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || !request->roots) return;
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof server;
  const bool ok = ::WinHttpQueryOption(handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) && server != nullptr &&
                  ChainEndsInRoots(server, *request->roots, request->host);
  if (server != nullptr) ::CertFreeCertificateContext(server);
  if (!ok) {
    request->refusedServer = true;
    request->Close();
  }
}

// Watches the cancel flag while a call runs.
class CancelWatch {
 public:
  CancelWatch(const std::atomic<bool>* flag, Request& request) : flag_(flag), request_(request) {
    if (flag_ == nullptr) return;
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!done_) {
        if (flag_->load()) {
          request_.cancelled = true;
          request_.Close();
          return;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(kCancelPollMs));
      }
    });
  }
  ~CancelWatch() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

 private:
  const std::atomic<bool>* flag_;
  Request& request_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

enum class BodyMode { Memory, Sink, None };

struct Call {
  const HttpRequest& request;
  BodyMode mode = BodyMode::None;
  size_t maxBodyBytes = 0;
  const BodySink* sink = nullptr;
  const ProgressCallback* progress = nullptr;
};

// The session's proxy: the setting, else the standard variables (an http://
// proxy; WinHTTP tunnels every https request through it with CONNECT), else
// the system's. False for a kind WinHTTP cannot use.
bool ProxyOf(DWORD& access, std::wstring& name, std::wstring& bypass) {
  std::string proxy = CurrentProxy();
  access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  if (proxy == "none") {
    access = WINHTTP_ACCESS_TYPE_NO_PROXY;
    return true;
  }
  if (proxy.empty()) {
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') {
        proxy = value;
        break;
      }
    }
    if (proxy.empty()) return true;
    for (const char* variable : {"no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') {
        std::string list = value;
        for (char& c : list) {
          if (c == ',') c = ';';
        }
        bypass = os::win::Widen(list);
        break;
      }
    }
  }
  const size_t scheme = proxy.find("://");
  if (scheme != std::string::npos && proxy.substr(0, scheme) != "http") return false;
  std::string address = scheme == std::string::npos ? proxy : proxy.substr(scheme + 3);
  while (!address.empty() && address.back() == '/') address.pop_back();
  access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  name = os::win::Widen(address);
  return true;
}

HttpResponse Perform(const Call& call, bool head) {
  const HttpRequest& r = call.request;
  const std::optional<UrlTarget> target = SplitUrl(r.url);
  if (!target) return Failed(HttpFailure::InvalidUrl, "malformed URL");
  // The path as TlsUrl encodes it.
  const std::string url = TlsUrl(*target);
  const std::string path = url.substr(url.find('/', url.find("://") + 3));
  std::wstring host = os::win::Widen(target->host);
  if (host.size() > 2 && host.front() == L'[') host = host.substr(1, host.size() - 2);

  DWORD access = 0;
  std::wstring proxyName, bypass;
  if (!ProxyOf(access, proxyName, bypass)) return Failed(HttpFailure::OptionRefused, "WinHTTP takes only http:// proxies");
  InternetHandle session(::WinHttpOpen(os::win::Widen(r.userAgent).c_str(), access,
                                       proxyName.empty() ? WINHTTP_NO_PROXY_NAME : proxyName.c_str(),
                                       bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), 0));
  if (session.h == nullptr) return Failed(HttpFailure::InitFailed, ErrorText("WinHttpOpen", ::GetLastError()));
  // Nothing older than TLS 1.2.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
  protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
  if (!::WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  InternetHandle connection(::WinHttpConnect(session.h, host.c_str(), static_cast<INTERNET_PORT>(target->port), 0));
  if (connection.h == nullptr) return Failed(HttpFailure::InitFailed, ErrorText("WinHttpConnect", ::GetLastError()));

  const std::string method = head ? "HEAD" : (r.method.empty() ? "GET" : r.method);
  Request request;
  request.host = host;
  request.handle = ::WinHttpOpenRequest(connection.h, os::win::Widen(method).c_str(), os::win::Widen(path).c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (request.Get() == nullptr) return Failed(HttpFailure::InitFailed, ErrorText("WinHttpOpenRequest", ::GetLastError()));
  struct Closer {
    Request& request;
    ~Closer() { request.Close(); }
  } closer{request};

  const int connectMs = static_cast<int>(r.connectTimeoutMs);
  const int idleMs = static_cast<int>(r.idleTimeoutMs);
  bool ok = ::WinHttpSetTimeouts(request.Get(), connectMs, connectMs, idleMs, idleMs);
  DWORD redirects = static_cast<DWORD>(r.maxRedirects > 0 ? r.maxRedirects : 0);
  DWORD policy = r.maxRedirects > 0 ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                    : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ok = ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy) && ok;
  if (redirects > 0) {
    ok = ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects) && ok;
  }
  if (const std::optional<std::string> file = TrustedCertificateFile()) {
    request.roots = RootsOf(*file);
    if (request.roots->Empty()) return Failed(HttpFailure::OptionRefused, "no certificate in " + *file);
    // WinHTTP lets an authority it does not know, and the name, through;
    // the callback then checks the chain against the file's, and the name,
    // before anything is sent.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    ok = ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags) && ok;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&request);
    ok = ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) && ok;
    ok = ::WinHttpSetStatusCallback(request.Get(), OnStatus, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) !=
             WINHTTP_INVALID_STATUS_CALLBACK &&
         ok;
  }
  std::wstring headers;
  for (const std::string& header : r.headers) headers += os::win::Widen(header) + L"\r\n";
  if (!ok) return Failed(HttpFailure::OptionRefused, ErrorText("WinHttpSetOption", ::GetLastError()));

  const CancelWatch watch(r.cancel, request);
  HttpResponse response;
  auto failure = [&](HttpFailure kind, const char* step, DWORD error) {
    if (request.cancelled) kind = HttpFailure::Cancelled;
    if (request.refusedServer) kind = HttpFailure::SendFailed;
    response.failure = kind;
    response.detail = request.refusedServer ? "the server's certificate is not issued by a trusted authority"
                      : kind == HttpFailure::Cancelled ? std::string(FailureName(kind))
                                                       : ErrorText(step, error);
    return response;
  };
  const bool sent = ::WinHttpSendRequest(request.Get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                         static_cast<DWORD>(headers.size()),
                                         r.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(r.body.data()),
                                         static_cast<DWORD>(r.body.size()), static_cast<DWORD>(r.body.size()), 0);
  if (!sent || request.refusedServer) {
    const DWORD error = ::GetLastError();
    return failure(error == ERROR_WINHTTP_TIMEOUT ? HttpFailure::ConnectTimedOut : HttpFailure::SendFailed,
                   "WinHttpSendRequest", error);
  }
  if (!::WinHttpReceiveResponse(request.Get(), nullptr)) {
    const DWORD error = ::GetLastError();
    return failure(error == ERROR_WINHTTP_TIMEOUT ? HttpFailure::SendTimedOut : HttpFailure::SendFailed,
                   "WinHttpReceiveResponse", error);
  }
  DWORD size = 0;
  ::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                            &size, WINHTTP_NO_HEADER_INDEX)) {
    raw.resize(size / sizeof(wchar_t));
    const std::string text = os::win::Narrow(raw);
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      TakeHeaderLine(response, std::string_view(text).substr(start, end - start));
      start = end + 2;
    }
  }
  DWORD status = 0;
  size = sizeof status;
  if (::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    response.status = static_cast<long>(status);
  }
  response.answerStarted = true;
  if (head || call.mode == BodyMode::None) return response;

  const bool toSink = call.mode == BodyMode::Sink && response.Is2xx();
  const std::optional<int64_t> length = response.ContentLength();
  std::vector<char> buffer(r.receiveBufferBytes > 0 ? static_cast<size_t>(r.receiveBufferBytes) : kReceiveBufferBytes);
  bool checked = false;
  for (;;) {
    if (r.cancel != nullptr && r.cancel->load()) return failure(HttpFailure::Cancelled, "", 0);
    DWORD got = 0;
    if (!::WinHttpReadData(request.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      const DWORD error = ::GetLastError();
      return failure(error == ERROR_WINHTTP_TIMEOUT ? HttpFailure::ReceiveTimedOut : HttpFailure::ReceiveFailed,
                     "WinHttpReadData", error);
    }
    if (got == 0) break;
    if (call.mode == BodyMode::Memory) {
      if (got > call.maxBodyBytes - response.body.size()) {
        response.failure = HttpFailure::TooLarge;
        response.detail = std::string(FailureName(response.failure));
        return response;
      }
      response.body.append(buffer.data(), got);
    } else if (toSink) {
      // Only a 2xx body reaches the sink, once the caller has accepted the answer.
      if (!checked) {
        checked = true;
        if (r.acceptAnswer && !r.acceptAnswer(response.status, response.headers)) {
          response.failure = HttpFailure::SinkRefused;
          response.detail = std::string(FailureName(response.failure));
          return response;
        }
      }
      if (*call.sink && !(*call.sink)(buffer.data(), got)) {
        response.failure = HttpFailure::SinkRefused;
        response.detail = std::string(FailureName(response.failure));
        return response;
      }
    }
    response.bodyBytes += got;
    if (call.progress != nullptr && *call.progress) (*call.progress)(response.bodyBytes, length.value_or(0));
  }
  if (request.cancelled) return failure(HttpFailure::Cancelled, "", 0);
  if (length && response.bodyBytes < *length) {
    response.failure = HttpFailure::ReceiveFailed;
    response.detail = "the answer ended after " + std::to_string(response.bodyBytes) + " of " +
                      std::to_string(*length) + " bytes";
  }
  return response;
}

class WinHttpClient : public HttpClient {
 public:
  HttpResponse GetToMemory(const HttpRequest& request, size_t maxBodyBytes, const ProgressCallback& progress) override {
    Call call{request};
    call.mode = BodyMode::Memory;
    call.maxBodyBytes = maxBodyBytes;
    call.progress = &progress;
    return Perform(call, false);
  }

  HttpResponse GetToSink(const HttpRequest& request, const BodySink& sink, const ProgressCallback& progress) override {
    Call call{request};
    call.mode = BodyMode::Sink;
    call.sink = &sink;
    call.progress = &progress;
    return Perform(call, false);
  }

  HttpResponse Head(const HttpRequest& request) override {
    Call call{request};
    return Perform(call, true);
  }
};

}  // namespace

std::unique_ptr<HttpClient> MakeWinHttpClient() { return std::make_unique<WinHttpClient>(); }

}  // namespace net
