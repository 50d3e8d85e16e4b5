// SHA-256 of the Windows build: libgcrypt's, the library its signatures
// come from, which uses the processor's SHA instructions where they exist.
// BCrypt's ran at 211 MB/s under wine here against libgcrypt's 1426 MB/s,
// and a signed site has every downloaded byte hashed.
#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/logic/signing/sha256.h"
#include "launcher/logic/signing/sodium_base.h"

namespace logic {

struct Sha256::State {
  gcry_md_hd_t hash = nullptr;
  ~State() {
    if (hash != nullptr) gcry_md_close(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  EnsureSodium();
  if (gcry_md_open(&state_->hash, GCRY_MD_SHA256, 0) != 0) {
    std::fprintf(stderr, "libgcrypt gives no SHA-256\n");
    std::abort();
  }
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Add(const unsigned char* data, size_t size) { gcry_md_write(state_->hash, data, size); }

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  const unsigned char* value = gcry_md_read(state_->hash, GCRY_MD_SHA256);
  std::copy(value, value + digest.size(), digest.begin());
  gcry_md_reset(state_->hash);
  return digest;
}

}  // namespace logic
