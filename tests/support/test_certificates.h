#pragma once
// Certificates for the test services, made at test time with the openssl
// command (no key is ever committed) and kept for the life of the test
// process in a temporary folder.
#include <string>

namespace testing_support {

struct CertificatePair {
  std::string cert;  // PEM file
  std::string key;   // PEM file, no pass phrase
};

struct TestCertificates {
  std::string authority;     // the test certificate authority (PEM), to be trusted
  CertificatePair loopback;  // for 127.0.0.1 and localhost, issued by the authority
  CertificatePair otherHost; // issued by the authority for "other.invalid" only
  CertificatePair selfSigned;// for 127.0.0.1 and localhost, issued by nobody trusted
};

// Makes the certificates on first use and, from then on, makes the process
// (and the programs it starts) trust the test authority instead of the
// system store: SSL_CERT_FILE names it and CURL_CA_BUNDLE is cleared.
// Throws std::runtime_error when openssl fails.
const TestCertificates& GetTestCertificates();

}  // namespace testing_support
