#pragma once
// A small proxy on loopback that tunnels as real ones do: an HTTP CONNECT
// ("CONNECT host:port HTTP/1.1", answered 200 before the bytes flow) or a
// SOCKS5 connection without authentication (the host given by name or
// address), told apart by the first byte. It records every destination it
// was asked for and relays bytes both ways, seeing only TLS. Destinations
// are reached on loopback whatever their name, so a test can name hosts.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class TunnelProxy {
 public:
  TunnelProxy();
  ~TunnelProxy();
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  int Port() const { return port_; }
  // "SCHEME://127.0.0.1:PORT" for SCHEME http or socks5h.
  std::string Address(const std::string& scheme) const;
  // "http host:port" or "socks5 host:port", one per tunnel asked for.
  std::vector<std::string> Tunnels() const;

 private:
  void Serve(int client);

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> tunnels_;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace testing_support
