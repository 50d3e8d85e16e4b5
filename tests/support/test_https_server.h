#pragma once
// An in-process HTTPS server on a random loopback port whose answers a test
// scripts: routes with handlers, ready-made answers (texts, bytes and files
// with HEAD and byte ranges) and faults (a stalled answer, an answer that
// never comes, a connection dropped in the middle of an answer, a 404 page).
// It uses the test certificates, so creating one makes the process trust the
// test authority (see test_certificates.h).
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as the client sent them
  std::string path;    // the decoded path without the query
  httplib::Headers headers;
  std::string body;
  std::string Header(const std::string& name) const;
};

enum class ServerCertificate {
  Loopback,    // trusted, for 127.0.0.1 and localhost
  OtherHost,   // trusted, but for another host name
  SelfSigned,  // for 127.0.0.1 and localhost, but not trusted
};

class TestHttpsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit TestHttpsServer(ServerCertificate certificate = ServerCertificate::Loopback);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  int Port() const { return port_; }
  std::string Origin() const;                         // "https://127.0.0.1:PORT"
  std::string Url(const std::string& target) const;   // Origin() + target

  // Routes answer every method (HEAD included). A route with a '?' matches
  // the whole target ("/api/get-kv?k=dire_command"), one without matches the
  // path whatever the query. A later route for the same text replaces the
  // earlier one. Requests without a route get the 404 page.
  void Route(const std::string& route, Handler handler);

  void ServeText(const std::string& route, std::string body, int status = 200,
                 std::string contentType = "text/plain");
  // Static content with HEAD, Accept-Ranges and single byte ranges (206,
  // the end clamped to the last byte, 416 for a start past the end).
  void ServeBytes(const std::string& route, std::string bytes);
  void ServeFile(const std::string& route, std::string filePath);
  // Status line, headers announcing more bytes than `firstBytes`, the first
  // bytes, then nothing more until the server goes away.
  void ServeStall(const std::string& route, std::string firstBytes);
  // Reads the request and never answers until the server goes away.
  void ServeNoAnswer(const std::string& route);
  // Announces `announcedLength` bytes, sends `firstBytes` and closes the connection.
  void ServeDrop(const std::string& route, std::string firstBytes, size_t announcedLength);

  std::vector<RecordedRequest> Requests() const;
  // Requests that the route (as given to Route) matched.
  size_t RequestCount(const std::string& route) const;

  static const std::string& NotFoundPage();

  // Blocks the calling handler until the server goes away; true when it did
  // within `limit`.
  bool WaitForShutdown(std::chrono::milliseconds limit);

 private:
  void Dispatch(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable shutdown_;
  bool stopping_ = false;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> matchedRoutes_;
};

// Answers `req` from content of `size` bytes that `read(offset, length)`
// delivers: HEAD, Accept-Ranges and one byte range, as a static file server
// does. Usable from any handler.
void AnswerWithRanges(const httplib::Request& req, httplib::Response& res, size_t size,
                      std::function<std::string(size_t offset, size_t length)> read,
                      const std::string& contentType = "application/octet-stream");

// A loopback port that accepts connections and closes each at once, before
// any TLS is spoken.
class ClosingPort {
 public:
  ClosingPort();
  ~ClosingPort();
  ClosingPort(const ClosingPort&) = delete;
  ClosingPort& operator=(const ClosingPort&) = delete;
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A socket listening on a free loopback port, which it stores in `port`.
int ListenOnLoopback(int& port);

// A loopback port on which nothing listens (it was free a moment ago).
int UnusedLoopbackPort();

}  // namespace testing_support
