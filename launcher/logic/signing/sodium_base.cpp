#include "launcher/logic/signing/sodium_base.h"

#include <sodium.h>

#include <cstdlib>
#include <cstdio>
#include <vector>

namespace logic {

void EnsureSodium() {
  static const bool started = [] {
    if (sodium_init() < 0) {
      std::fprintf(stderr, "libsodium cannot start\n");
      std::abort();
    }
    return true;
  }();
  (void)started;
}

bool SignaturesChecked() { return true; }

std::string NoSignaturesReason() { return {}; }

bool VerifyEd25519(const unsigned char* signature, const unsigned char* message, size_t size,
                   const unsigned char* key) {
  EnsureSodium();
  return crypto_sign_verify_detached(signature, message, size, key) == 0;
}

std::string Blake2b512(std::string_view data) {
  EnsureSodium();
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

std::optional<std::string> DecodeBase64(std::string_view text, size_t size) {
  EnsureSodium();
  // The base64 of `size` bytes is exactly this long; anything else is refused
  // before libsodium sees it.
  if (text.size() != (size + 2) / 3 * 4) return std::nullopt;
  std::string bytes(size, '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != size || end != text.data() + text.size())
    return std::nullopt;
  // libsodium 1.0.18 takes some bytes above 0x7f for letters, and spare bits
  // may be set: only the one text that encodes these bytes is theirs.
  if (EncodeBase64(bytes) != text) return std::nullopt;
  return bytes;
}

std::string EncodeBase64(std::string_view bytes) {
  EnsureSodium();
  std::vector<char> text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return std::string(text.data());
}

}  // namespace logic
