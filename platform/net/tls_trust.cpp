/*
 * Picks the certificate file from the environment; a variable set to an empty string counts as
 * unset.
 */
#include "platform/net/tls_trust.h"

#include <cstdlib>

namespace net {

std::optional<std::string> TrustedCertificateFile() {
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

}  // namespace net
