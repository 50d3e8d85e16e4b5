#pragma once
// Certificate trust for every TLS connection the programs make. Peer
// certificates and host names are always verified; nothing turns that off.
// The trusted authorities are the system store, or the PEM file that
// CURL_CA_BUNDLE or SSL_CERT_FILE names (checked in that order, as the curl
// tool does), which is then trusted instead of the store.
#include <optional>
#include <string>

namespace net {

// The PEM file named by the environment, if any.
std::optional<std::string> TrustedCertificateFile();

}  // namespace net
