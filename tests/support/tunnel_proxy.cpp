/*
 * A loopback proxy that understands HTTP CONNECT and SOCKS5 on one port and tells them apart by
 * the first byte. The acceptor thread starts one thread for each connection, and Serve() there
 * reads the destination, records it, connects, replies and then relays bytes both ways. The mutex
 * guards the recorded tunnels, the client descriptors and the connection threads. Serve() only
 * shuts its client down; the destructor closes the client descriptors after joining the threads.
 */
#include "tests/support/tunnel_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/test_https_server.h"

namespace testing_support {
namespace {

// recv() may deliver less than asked, so it is repeated until all is there. False means that the
// peer closed or an error came first, and part of the data may have been consumed.
bool ReadExactly(int fd, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, bytes, size, 0);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end the
    // whole test process.
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Both ways until either side closes.
void Relay(int a, int b) {
  char buffer[64 * 1024];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read from as well, so bytes still queued are passed on before recv() returns
      // 0 and ends the relay.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !WriteAll(fds[1 - i].fd, buffer, static_cast<size_t>(n))) return;
    }
  }
}

// "CONNECT host:port HTTP/1.1" and headers up to the blank line; the
// destination, or empty.
std::string ReadConnect(int fd, char first) {
  std::string head(1, first);
  char c = 0;
  // Reading one byte at a time takes nothing beyond the blank line, so what the client sends next
  // is left for Relay(). The size limit ends a head without a blank line.
  while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
    if (!ReadExactly(fd, &c, 1)) return {};
    head += c;
  }
  if (head.rfind("CONNECT ", 0) != 0) return {};
  // 8 is the length of "CONNECT ". "CONNECT a.test:443 HTTP/1.1" has its next blank at 18, which
  // gives the 10 characters "a.test:443".
  const size_t end = head.find(' ', 8);
  return end == std::string::npos ? std::string() : head.substr(8, end - 8);
}

// The SOCKS5 greeting and request after the version byte; the destination,
// or empty.
std::string ReadSocks(int fd) {
  // The count is one byte, so the 255 places hold any list of methods. The list is read only to
  // get past it; the answer is "no authentication" whatever was offered.
  unsigned char count = 0;
  unsigned char methods[255];
  if (!ReadExactly(fd, &count, 1) || !ReadExactly(fd, methods, count)) return {};
  const unsigned char noAuthentication[2] = {5, 0};
  if (!WriteAll(fd, noAuthentication, 2)) return {};
  unsigned char request[4];
  // Byte 0 is the protocol version and byte 1 the command, where 1 is CONNECT. Byte 3 gives the
  // address type: 3 is a name after a length byte, 1 an IPv4 address. Other types yield no
  // destination.
  if (!ReadExactly(fd, request, 4) || request[0] != 5 || request[1] != 1) return {};
  std::string host;
  if (request[3] == 3) {
    unsigned char length = 0;
    if (!ReadExactly(fd, &length, 1)) return {};
    host.resize(length);
    if (!ReadExactly(fd, host.data(), length)) return {};
  } else if (request[3] == 1) {
    unsigned char ip[4];
    if (!ReadExactly(fd, ip, 4)) return {};
    host = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
  } else {
    return {};
  }
  unsigned char port[2];
  if (!ReadExactly(fd, port, 2)) return {};
  // The port comes high byte first: 1 and 187 give 256 + 187 = 443.
  return host + ":" + std::to_string(port[0] * 256 + port[1]);
}

}  // namespace

TunnelProxy::TunnelProxy() {
  listener_ = ListenOnLoopback(port_);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;  // the listener was shut down
      }
      // The descriptor and its thread are added under one lock, so the two lists stay in step.
      std::lock_guard<std::mutex> lock(mutex_);
      open_.push_back(client);
      connections_.emplace_back([this, client] { Serve(client); });
    }
  });
}

TunnelProxy::~TunnelProxy() {
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The shutdown wakes threads that are blocked reading from their client. The threads are
    // swapped out and joined without the lock, since Serve() takes it to record a tunnel.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
  for (int fd : open_) ::close(fd);
}

std::string TunnelProxy::Address(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> TunnelProxy::Tunnels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tunnels_;
}

void TunnelProxy::Serve(int client) {
  char first = 0;
  if (!ReadExactly(client, &first, 1)) return;
  const bool socks = first == 5;
  const std::string destination = socks ? ReadSocks(client) : ReadConnect(client, first);
  if (destination.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tunnels_.push_back((socks ? "socks5 " : "http ") + destination);
  }
  // Only the port after the last colon is used to connect. The host is just recorded, so
  // "other.invalid:8443" leads to port 8443 on 127.0.0.1.
  const size_t colon = destination.rfind(':');
  const int server = ConnectLoopback(std::atoi(destination.c_str() + colon + 1));
  if (socks) {
    const unsigned char reply[10] = {5, static_cast<unsigned char>(server < 0 ? 5 : 0), 0, 1, 127, 0, 0, 1, 0, 0};
    // The reply goes out even when the connection failed, so the client learns the reason before
    // the tunnel is given up.
    if (!WriteAll(client, reply, sizeof reply) || server < 0) {
      if (server >= 0) ::close(server);
      return;
    }
  } else {
    const std::string reply = server < 0 ? "HTTP/1.1 502 Bad Gateway\r\n\r\n" : "HTTP/1.1 200 Connection established\r\n\r\n";
    if (!WriteAll(client, reply.data(), reply.size()) || server < 0) {
      if (server >= 0) ::close(server);
      return;
    }
  }
  Relay(client, server);
  ::close(server);
  ::shutdown(client, SHUT_RDWR);
}

}  // namespace testing_support
