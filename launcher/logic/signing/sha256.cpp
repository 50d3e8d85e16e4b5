/*
 * Keeps an OpenSSL digest context behind the opaque State: the constructor starts it, Add feeds
 * it, and Finish takes the digest and starts it again for the next input.
 */
#include "launcher/logic/signing/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace logic {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

namespace {

void Start(EVP_MD_CTX* context) {
  // Also catches a failed EVP_MD_CTX_new, so a constructed object has a working context.
  if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) std::abort();
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  Start(state_->context);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Add(const unsigned char* data, size_t size) {
  if (size > 0) EVP_DigestUpdate(state_->context, data, size);
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  Start(state_->context);
  return digest;
}

}  // namespace logic
