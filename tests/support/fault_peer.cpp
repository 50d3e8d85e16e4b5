#include "tests/support/fault_peer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/support/test_certificates.h"
#include "tests/support/test_https_server.h"

namespace testing_support {
namespace {

// How long a stalled answer is held at most, and how long a silent client
// is waited for, so that a forgotten peer cannot hang a test for ever.
constexpr std::chrono::seconds kLongestHold(120);
constexpr int kReadLimitSeconds = 10;
constexpr size_t kLongestHead = 64 * 1024;

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads up to the blank line that ends the request head; empty on failure.
std::string ReadHead(SSL* ssl) {
  std::string head;
  char block[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kLongestHead) {
    const int got = SSL_read(ssl, block, sizeof block);
    if (got <= 0) return std::string();
    head.append(block, static_cast<size_t>(got));
  }
  return head.substr(0, head.find("\r\n\r\n") + 2);
}

PeerRequest ParseHead(std::string head) {
  PeerRequest request;
  const size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first + 1);
  if (first != std::string::npos) {
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  }
  request.head = std::move(head);
  return request;
}

bool WriteAll(SSL* ssl, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// A close with an empty linger makes the kernel send RST instead of FIN.
// It also drops what the kernel has not yet sent, so the reset waits (up to
// 2 s) until the client has every byte written before it: a body broken
// halfway must arrive as headers and half a body, not as nothing at all,
// however slowly the client reads.
void Reset(int fd) {
  for (int wait = 0; wait < 200; ++wait) {
    int unacknowledged = 0;
    if (::ioctl(fd, TIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
    ::usleep(10000);
  }
  linger abort{};
  abort.l_onoff = 1;
  abort.l_linger = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
}

}  // namespace

std::string PeerRequest::Header(const std::string& name) const {
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && EqualIgnoringCase(line.substr(0, colon), name)) {
      const size_t value = line.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
    at = next;
  }
  return std::string();
}

FaultPeer::FaultPeer(Script script)
    : script_(std::move(script)), context_(SSL_CTX_new(TLS_server_method()), [](ssl_ctx_st* c) { SSL_CTX_free(c); }) {
  const CertificatePair& pair = GetTestCertificates().loopback;
  if (!context_ || SSL_CTX_use_certificate_chain_file(context_.get(), pair.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_.get(), pair.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the fault peer cannot load its certificate");
  }
  listener_ = ListenOnLoopback(port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FaultPeer::~FaultPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has ended: nobody adds connections any more.
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
}

std::string FaultPeer::Url(const std::string& target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<PeerRequest> FaultPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FaultPeer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // the listener was shut down
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void FaultPeer::Hold() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_.wait_for(lock, kLongestHold, [this] { return stopping_; });
}

void FaultPeer::Serve(int fd) {
  timeval limit{};
  limit.tv_sec = kReadLimitSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(context_.get()));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
    ERR_clear_error();
    ::close(fd);
    return;
  }
  std::string head = ReadHead(ssl.get());
  if (head.empty()) {
    ::close(fd);
    return;
  }
  PeerRequest request = ParseHead(std::move(head));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  const PeerReply reply = script_(request);
  bool sent = WriteAll(ssl.get(), reply.bytes);
  switch (reply.end) {
    case PeerEnd::Close:
      if (sent) SSL_shutdown(ssl.get());
      ::close(fd);
      break;
    case PeerEnd::Reset:
      Reset(fd);
      break;
    case PeerEnd::Stall:
      Hold();
      ::close(fd);
      break;
    case PeerEnd::Endless:
      while (sent && !reply.repeat.empty()) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (stopping_) break;
        }
        sent = WriteAll(ssl.get(), reply.repeat);
      }
      ::close(fd);
      break;
  }
  ERR_clear_error();
}

}  // namespace testing_support
