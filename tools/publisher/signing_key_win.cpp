// Secret keys in the Windows build: Debian builds no libsodium for
// mingw-w64, so this tool makes no keys and signs nothing; it checks
// signatures (verify --key) with the launcher's own checks. Sign with the
// Linux veq-publish or with minisign.
#include "tools/publisher/publish_error.h"
#include "tools/publisher/signing_key.h"

namespace publisher {
namespace {

[[noreturn]] void RefuseSecretKeys() {
  throw PublishError("making keys and signing need libsodium, which this Windows build of veq-publish does not "
                     "have: sign with the Linux veq-publish or with minisign");
}

}  // namespace

logic::PublicKey SecretKey::Public() const { RefuseSecretKeys(); }
SecretKey GenerateSecretKey() { RefuseSecretKeys(); }
std::string SecretKeyFileText(const SecretKey&) { RefuseSecretKeys(); }
SecretKey ParseSecretKeyFile(std::string_view) { RefuseSecretKeys(); }
SecretKey ReadSecretKeyFile(const std::string&) { RefuseSecretKeys(); }
logic::PublicKey WriteKeyPair(const std::string&) { RefuseSecretKeys(); }
std::string SignatureFileText(const SecretKey&, std::string_view, std::string_view, std::string_view) {
  RefuseSecretKeys();
}

}  // namespace publisher
