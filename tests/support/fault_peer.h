#pragma once
// A loopback TLS peer for the faults an HTTP library will not make on
// purpose: a connection reset before any header, a reset (not a clean close)
// in the middle of a body, more body bytes than the headers announce. Each
// connection carries one request; a script decides the raw bytes of the
// answer and how the connection ends. It uses the loopback test certificate.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace testing_support {

struct PeerRequest {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers as received
  // The value of a header, found ignoring case; empty when absent.
  std::string Header(const std::string& name) const;
};

enum class PeerEnd {
  Close,    // close_notify and FIN: a clean end, whatever the headers said
  Reset,    // no close_notify, RST: the connection breaks
  Stall,    // nothing more until the peer goes away
  Endless,  // after the bytes, `repeat` again and again until the client leaves
};

struct PeerReply {
  std::string bytes;  // status line, headers and as much body as is sent
  PeerEnd end = PeerEnd::Close;
  std::string repeat;  // for PeerEnd::Endless
};

class FaultPeer {
 public:
  using Script = std::function<PeerReply(const PeerRequest&)>;

  explicit FaultPeer(Script script);
  ~FaultPeer();
  FaultPeer(const FaultPeer&) = delete;
  FaultPeer& operator=(const FaultPeer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& target) const;  // "https://127.0.0.1:PORT" + target
  // The requests answered so far, in order.
  std::vector<PeerRequest> Requests() const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  void Hold();

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::unique_ptr<ssl_ctx_st, void (*)(ssl_ctx_st*)> context_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<PeerRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace testing_support
