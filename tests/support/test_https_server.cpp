/*
 * Runs an HTTPS server on its own thread and answers from a table of routes that a test fills in.
 * The constructor sends the requests of six method registrations to Dispatch(), which records each
 * one, looks up its route and runs the handler; the Serve functions just register ready-made
 * handlers through Route(). One mutex guards the routes, the records and the stopping flag, and
 * handlers run without it. Handlers that hold a request wait on a condition variable, which the
 * destructor signals before it stops the server. Plain socket helpers for ports that close or
 * refuse connections stand at the end.
 */
#include "tests/support/test_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/test_certificates.h"

namespace testing_support {
namespace {

// How long a stalled or unanswered request is held at most, so that a test
// that forgets its server cannot hang for ever.
constexpr std::chrono::seconds kLongestHold(120);

const CertificatePair& PairFor(ServerCertificate certificate) {
  const TestCertificates& c = GetTestCertificates();
  switch (certificate) {
    case ServerCertificate::OtherHost:
      return c.otherHost;
    case ServerCertificate::SelfSigned:
      return c.selfSigned;
    case ServerCertificate::Loopback:
      break;
  }
  return c.loopback;
}

// One range "bytes=A-B", "bytes=A-" or "bytes=-N"; false for anything else.
bool ParseSingleRange(const std::string& header, long long& first, long long& last) {
  const std::string prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rangeSet = header.substr(prefix.size());
  if (rangeSet.find(',') != std::string::npos) return false;
  const size_t dash = rangeSet.find('-');
  if (dash == std::string::npos) return false;
  // At most 18 digits are taken, so the value stays below 10^18 and cannot overflow a long long.
  // Signs and blanks are refused too.
  auto number = [](const std::string& text, long long& out) {
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  const std::string a = rangeSet.substr(0, dash);
  const std::string b = rangeSet.substr(dash + 1);
  if (a.empty()) {  // the last N bytes
    // A negative `first` marks a suffix range for AnswerWithRanges(): "bytes=-500" gives first =
    // -500 and last = -1.
    long long n = 0;
    if (!number(b, n)) return false;
    first = -n;
    last = -1;
    return true;
  }
  if (!number(a, first)) return false;
  // A `last` of -1 means up to the end, as for "bytes=100-". A reversed range such as "bytes=5-2"
  // is refused below.
  last = -1;
  if (!b.empty() && !number(b, last)) return false;
  return b.empty() || last >= first;
}

}  // namespace

// Compares names without regard to case and returns the first match. A missing header and one with
// an empty value both give an empty string. The casts are needed because tolower() is undefined
// for negative char values.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                               std::tolower(static_cast<unsigned char>(y)); })) {
      return value;
    }
  }
  return std::string();
}

void AnswerWithRanges(const httplib::Request& req, httplib::Response& res, size_t size,
                      std::function<std::string(size_t offset, size_t length)> read,
                      const std::string& contentType) {
  // The library would cut the answer to the request's ranges once more (and
  // gets the end of a range wrong); this handler answers them itself.
  const_cast<httplib::Request&>(req).ranges.clear();
  res.set_header("Accept-Ranges", "bytes");

  // These defaults stand for the whole content. A Range header that ParseSingleRange() refuses,
  // such as one with several ranges, leaves them alone and is answered with 200.
  size_t offset = 0;
  size_t length = size;
  res.status = 200;
  long long first = 0;
  long long last = -1;
  if (req.has_header("Range") && ParseSingleRange(req.get_header_value("Range"), first, last)) {
    const auto total = static_cast<long long>(size);
    // With 1000 bytes, "bytes=-200" becomes 800 to 999. A suffix longer than the content starts at
    // 0 instead of below it.
    if (first < 0) {  // suffix range
      first = std::max(0LL, total + first);
      last = total - 1;
    }
    // Empty content ends here for any range that was parsed, since `first` is at least 0 and the
    // total is 0. The subtraction of 1 below therefore works on a total of at least 1.
    if (first >= total) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("", contentType);
      return;
    }
    // With 1000 bytes, "bytes=900-2000" is cut to last = 999, which gives offset 900 and length
    // 100.
    if (last < 0 || last > total - 1) last = total - 1;
    offset = static_cast<size_t>(first);
    length = static_cast<size_t>(last - first + 1);
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                         std::to_string(size));
  }
  // Reached only for empty content without an accepted range, because a 206 answer has at least
  // one byte.
  if (length == 0) {
    res.set_content("", contentType);
    return;
  }
  // The library calls the provider again with a growing `at` until `length` bytes are sent. `at`
  // counts from the start of the answer, so `offset` is added to find the place in the content.
  // Each call reads at most 256 KiB, which keeps a large file out of memory. An empty block, as
  // from a file that became shorter, breaks the answer off.
  res.set_content_provider(length, contentType,
                           [offset, read = std::move(read)](size_t at, size_t count, httplib::DataSink& sink) {
                             constexpr size_t kBlock = 256 * 1024;
                             const std::string block = read(offset + at, std::min(count, kBlock));
                             if (block.empty()) return false;
                             return sink.write(block.data(), block.size());
                           });
}

TestHttpsServer::TestHttpsServer(ServerCertificate certificate) {
  const CertificatePair& pair = PairFor(certificate);
  server_ = std::make_unique<httplib::SSLServer>(pair.cert.c_str(), pair.key.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the test server cannot load its certificate");
  server_->set_tcp_nodelay(true);
  // The library hands HEAD requests to the Get handlers, so HEAD needs no registration of its own.
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  server_->Put(".*", dispatch);
  server_->Delete(".*", dispatch);
  server_->Patch(".*", dispatch);
  server_->Options(".*", dispatch);
  // Binding happens before the thread starts, so port_ is set before anyone can ask for it and a
  // failure is thrown to the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that runs: wait for it, so that a server
  // destroyed at once still ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server_->is_running()) {
    server_->stop();
    thread_.detach();
    throw std::runtime_error("the test server did not start");
  }
}

TestHttpsServer::~TestHttpsServer() {
  {
    // The flag is set under the mutex so that a handler that has just tested it, but does not
    // sleep yet, cannot miss the wake-up. Waking comes before stop() and join(), because the
    // server thread ends only after its running handlers have returned.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  shutdown_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpsServer::Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string TestHttpsServer::Url(const std::string& target) const { return Origin() + target; }

const std::string& TestHttpsServer::NotFoundPage() {
  static const std::string page =
      "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
      "<center><h1>404 Not Found</h1></center>\r\n</body>\r\n</html>\r\n";
  return page;
}

bool TestHttpsServer::WaitForShutdown(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wake-ups, and a call made after the flag is set returns true at
  // once. False means that the limit ran out.
  return shutdown_.wait_for(lock, limit, [this] { return stopping_; });
}

void TestHttpsServer::Route(const std::string& route, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Taken under the lock, so a test can add or replace routes while the server is answering.
  routes_[route] = std::move(handler);
}

void TestHttpsServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
  Handler handler;
  std::string matched;
  {
    // The handler is copied out and called after the lock is released. A handler that ran under it
    // would block all other requests, and WaitForShutdown() would deadlock on the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(RecordedRequest{req.method, req.target, req.path, req.headers, req.body});
    // The full target goes first, so a route "/a?x=1" wins over a route "/a" for that query, while
    // "/a?x=2" falls back to "/a".
    auto found = routes_.find(req.target);
    if (found == routes_.end()) found = routes_.find(req.path);
    if (found != routes_.end()) {
      handler = found->second;
      matched = found->first;
    }
    // Pushed under the same lock as the request, so equal positions in both lists belong together.
    // A request without a route adds an empty string.
    matchedRoutes_.push_back(matched);
  }
  if (!handler) {
    // Otherwise the library would apply the client's Range header to the error page.
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 404;
    res.set_content(NotFoundPage(), "text/html");
    return;
  }
  handler(req, res);
}

void TestHttpsServer::ServeText(const std::string& route, std::string body, int status, std::string contentType) {
  Route(route, [body = std::move(body), status, contentType = std::move(contentType)](
                   const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = status;
    res.set_content(body, contentType);
  });
}

void TestHttpsServer::ServeBytes(const std::string& route, std::string bytes) {
  // Dispatch() copies the handler for each request, so the bytes are shared rather than copied
  // with it. The reader below holds its own reference, because the library calls it after the
  // handler has returned.
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  Route(route, [shared](const httplib::Request& req, httplib::Response& res) {
    AnswerWithRanges(req, res, shared->size(),
                     [shared](size_t offset, size_t length) { return shared->substr(offset, length); });
  });
}

void TestHttpsServer::ServeFile(const std::string& route, std::string filePath) {
  Route(route, [filePath = std::move(filePath)](const httplib::Request& req, httplib::Response& res) {
    // Opened anew for each request, so a file changed between requests is served as it is then.
    // The shared pointer is needed because std::function wants a copyable callable and a stream
    // cannot be copied.
    auto file = std::make_shared<std::ifstream>(filePath, std::ios::binary);
    if (!*file) {
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = 404;
      res.set_content(NotFoundPage(), "text/html");
      return;
    }
    file->seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(file->tellg());
    AnswerWithRanges(req, res, size, [file](size_t offset, size_t length) {
      std::string block(length, '\0');
      // A short read leaves the fail bit set, and seekg() would then do nothing.
      file->clear();
      file->seekg(static_cast<std::streamoff>(offset));
      file->read(block.data(), static_cast<std::streamsize>(length));
      // Only the bytes really read are kept; an empty block tells AnswerWithRanges() to break off.
      block.resize(static_cast<size_t>(std::max<std::streamsize>(0, file->gcount())));
      return block;
    });
  });
}

void TestHttpsServer::ServeStall(const std::string& route, std::string firstBytes) {
  Route(route, [this, firstBytes = std::move(firstBytes)](const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 200;
    // 4096 bytes more than will come are announced, so the client keeps waiting: "abc" is sent
    // under a length of 4099.
    res.set_content_provider(firstBytes.size() + 4096, "text/plain",
                             [this, firstBytes](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first call, at offset 0, sends the bytes. The next one has a
                               // larger offset and is held; with empty firstBytes the first call
                               // is held already.
                               if (offset == 0 && !firstBytes.empty()) {
                                 return sink.write(firstBytes.data(), firstBytes.size());
                               }
                               WaitForShutdown(kLongestHold);
                               return false;
                             });
  });
}

void TestHttpsServer::ServeNoAnswer(const std::string& route) {
  Route(route, [this](const httplib::Request& req, httplib::Response& res) {
    // The wait is in the handler itself, before the library writes a status line, so the client
    // sees no byte of an answer meanwhile.
    WaitForShutdown(kLongestHold);
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 503;
    res.set_content("", "text/plain");
  });
}

void TestHttpsServer::ServeDrop(const std::string& route, std::string firstBytes, size_t announcedLength) {
  Route(route, [firstBytes = std::move(firstBytes), announcedLength](const httplib::Request& req,
                                                                     httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 200;
    // With "abc" and an announced length of 10, the call at offset 3 fails and the client is left
    // 7 bytes short. The announced length has to exceed firstBytes.size() for the answer to be
    // cut.
    res.set_content_provider(announcedLength, "text/plain",
                             [firstBytes](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0 && !firstBytes.empty()) {
                                 return sink.write(firstBytes.data(), firstBytes.size());
                               }
                               return false;  // the library closes the connection
                             });
  });
}

std::vector<RecordedRequest> TestHttpsServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t TestHttpsServer::RequestCount(const std::string& route) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Compares with the text of the route, not of the request: "/a?x=1" answered by route "/a"
  // counts for "/a".
  return static_cast<size_t>(std::count(matchedRoutes_.begin(), matchedRoutes_.end(), route));
}

namespace {

int BindLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname() then reads back. The caller
  // owns the returned descriptor.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int ListenOnLoopback(int& port) {
  const int fd = BindLoopback(port);
  if (::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("listen() failed");
  }
  return fd;
}

ClosingPort::ClosingPort() {
  listener_ = ListenOnLoopback(port_);
  thread_ = std::thread([fd = listener_] {
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;  // the listener was shut down
      }
      ::close(client);
    }
  });
}

ClosingPort::~ClosingPort() {
  ::shutdown(listener_, SHUT_RDWR);
  // The shutdown makes the blocked accept() return, which ends the thread. The descriptor is
  // closed only after the join, so its number cannot be reused while the thread may still call
  // accept() on it.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

int UnusedLoopbackPort() {
  int port = 0;
  ::close(BindLoopback(port));
  return port;
}

}  // namespace testing_support
