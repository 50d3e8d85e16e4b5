// SHA-256 of the Windows build: the system's BCrypt (bcrypt.dll).
#include "launcher/logic/signing/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>
#include <vector>

#include "platform/os/text_file.h"

namespace logic {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

namespace {

// The algorithm's provider, opened once for the process.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) std::abort();
    return opened;
  }();
  return provider;
}

void Start(BCRYPT_HASH_HANDLE& hash) {
  if (::BCryptCreateHash(Provider(), &hash, nullptr, 0, nullptr, 0, 0) < 0) std::abort();
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) { Start(state_->hash); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Add(const unsigned char* data, size_t size) {
  constexpr size_t kMostPerCall = 1u << 30;
  while (size > 0) {
    const size_t part = size < kMostPerCall ? size : kMostPerCall;
    ::BCryptHashData(state_->hash, const_cast<PUCHAR>(data), static_cast<ULONG>(part), 0);
    data += part;
    size -= part;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  ::BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  Start(state_->hash);
  return digest;
}

}  // namespace logic
