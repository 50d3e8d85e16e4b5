#pragma once
// The proxy every request of the programs goes through. By default the
// standard variables decide, as for the curl tool: https_proxy (or
// HTTPS_PROXY), else all_proxy (or ALL_PROXY), with the hosts of no_proxy
// (or NO_PROXY) reached directly. A setting replaces them: "none" reaches
// every host directly, an address "http://HOST:PORT", "https://HOST:PORT" or
// "socks5h://HOST:PORT" carries every request. Through any of them the
// server's certificate and host name are verified as without one (the
// connection is a tunnel; socks5h lets the proxy resolve the name), and an
// https proxy's own certificate is verified against the same authorities.
#include <optional>
#include <string>
#include <string_view>

namespace net {

// "none", or a scheme of the three above followed by a host (a name, an
// IPv4 address or a bracketed IPv6 address) and an optional port, with
// nothing after it but an optional "/".
bool ValidProxyAddress(std::string_view value);

// Empty: the environment decides; "none": no proxy; else a valid address.
// Process-wide, for the requests started afterwards; any thread.
void SetProxy(std::string value);
std::string CurrentProxy();

}  // namespace net
