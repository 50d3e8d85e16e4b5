/*
 * Makes a test certificate authority and three server certificates by running the openssl command,
 * once per process. GetTestCertificates() calls Make() under a once flag; Make() lets a
 * CertificateMaker write keys, extension files and certificates into a temporary folder. The
 * static Store keeps that folder together with the paths into it. The authority has to come first,
 * since two of the others are signed with it, and the environment is changed only after all of
 * them exist.
 */
#include "tests/support/test_certificates.h"

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace testing_support {
namespace {

class CertificateMaker {
 public:
  explicit CertificateMaker(const os::TempFolder& dir) : dir_(dir) {}

  // The arguments go through the shell as they are, so callers quote each path and subject
  // themselves. The log is appended to, so the exception text also shows what earlier commands
  // printed.
  void Run(const std::string& arguments) {
    const std::string log = dir_.path() + "openssl.log";
    const std::string command = "openssl " + arguments + " >>" + ShellQuote(log) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::string output;
      // A log that cannot be read must not hide the openssl failure, which is thrown below either
      // way.
      try {
        output = ReadBytes(log);
      } catch (const std::exception&) {
      }
      throw std::runtime_error("openssl failed: " + command + "\n" + output);
    }
  }

  std::string NewKey(const std::string& name) {
    const std::string key = dir_.path() + name + ".key";
    Run("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(key));
    return key;
  }

  // A certificate issued by `issuer` (or self-signed when issuer is empty).
  CertificatePair Issue(const std::string& name, const std::string& subject, const std::string& extensions,
                        const CertificatePair* issuer) {
    CertificatePair pair;
    pair.key = NewKey(name);
    pair.cert = dir_.path() + name + ".pem";
    const std::string ext = dir_.path() + name + ".ext";
    WriteBytes(ext, extensions);
    // Without an issuer one command makes and signs the certificate with its own key. With one, a
    // signing request is made first and then signed with the issuer's key.
    if (issuer == nullptr) {
      Run("req -x509 -new -key " + ShellQuote(pair.key) + " -out " + ShellQuote(pair.cert) + " -days 3 -subj " +
          ShellQuote(subject) + " -extensions v3 -config " + ShellQuote(ext));
    } else {
      const std::string csr = dir_.path() + name + ".csr";
      Run("req -new -key " + ShellQuote(pair.key) + " -out " + ShellQuote(csr) + " -subj " + ShellQuote(subject) +
          " -config " + ShellQuote(ext));
      // -CAcreateserial makes the serial file when it does not exist; later certificates count on
      // from it, so they get different serial numbers.
      Run("x509 -req -in " + ShellQuote(csr) + " -CA " + ShellQuote(issuer->cert) + " -CAkey " + ShellQuote(issuer->key) +
          " -CAcreateserial -CAserial " + ShellQuote(dir_.path() + "serial.txt") + " -out " + ShellQuote(pair.cert) +
          " -days 3 -extensions v3 -extfile " + ShellQuote(ext));
    }
    return pair;
  }

 private:
  const os::TempFolder& dir_;
};

std::string Extensions(const std::string& v3) {
  // The [dn] section can stay empty because the subject comes from -subj. [v3] stands last so that
  // the caller's lines fall into it.
  return "[req]\ndistinguished_name = dn\n[dn]\n[v3]\n" + v3;
}

const std::string kServerExtensions =
    "basicConstraints = critical, CA:FALSE\n"
    "keyUsage = critical, digitalSignature, keyEncipherment\n"
    "extendedKeyUsage = serverAuth\n";

struct Store {
  std::unique_ptr<os::TempFolder> dir;
  TestCertificates certificates;
};

Store Make() {
  Store store;
  store.dir = std::make_unique<os::TempFolder>();
  // The maker keeps a reference to the folder object, which stays in place on the heap even when
  // the Store is moved.
  CertificateMaker maker(*store.dir);
  const CertificatePair authority =
      maker.Issue("authority", "/CN=VEQ test authority",
                  Extensions("basicConstraints = critical, CA:TRUE\n"
                             "keyUsage = critical, keyCertSign, cRLSign\n"
                             "subjectKeyIdentifier = hash\n"),
                  nullptr);
  TestCertificates& c = store.certificates;
  c.authority = authority.cert;
  c.loopback = maker.Issue("loopback", "/CN=localhost",
                           Extensions(kServerExtensions + "subjectAltName = IP:127.0.0.1, DNS:localhost\n"),
                           &authority);
  c.otherHost = maker.Issue("other-host", "/CN=other.invalid",
                            Extensions(kServerExtensions + "subjectAltName = DNS:other.invalid\n"), &authority);
  c.selfSigned = maker.Issue("self-signed", "/CN=localhost",
                             Extensions(kServerExtensions + "subjectAltName = IP:127.0.0.1, DNS:localhost\n"),
                             nullptr);
  return store;
}

}  // namespace

const TestCertificates& GetTestCertificates() {
  // Threads that come at the same time wait for the first. If Make() throws, the flag stays unset
  // and the next call tries again.
  static std::once_flag once;
  static Store store;
  std::call_once(once, [] {
    store = Make();
    ::setenv("SSL_CERT_FILE", store.certificates.authority.c_str(), 1);
    ::unsetenv("CURL_CA_BUNDLE");
  });
  return store.certificates;
}

}  // namespace testing_support
