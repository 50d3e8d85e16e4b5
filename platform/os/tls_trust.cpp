/*
 * Turns on certificate and host name checks for a curl handle, with an optional certificate file
 * named by the environment.
 */
#include "platform/os/tls_trust.h"

#include <cstdlib>

namespace os {

std::optional<std::string> TrustedCertificateFile() {
  // The first variable that is set and not empty wins.
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

bool ApplyTlsVerification(CURL* curl) {
  bool ok = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  // The call precedes "&& ok", so an earlier failure does not skip the later options.
  ok = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK && ok;
  if (const std::optional<std::string> file = TrustedCertificateFile()) {
    // libcurl copies the string, so the local may go afterwards.
    ok = curl_easy_setopt(curl, CURLOPT_CAINFO, file->c_str()) == CURLE_OK && ok;
    // The file replaces the store: the built-in certificate folder is not consulted.
    ok = curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) == CURLE_OK && ok;
  }
  return ok;
}

}  // namespace os
