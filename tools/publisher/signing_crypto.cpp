/*
 * Thin wrappers that give the publisher's key code fixed-size results from libsodium. Each
 * operation except Wipe calls EnsureSodium first, so callers need no set-up step.
 */
#include "tools/publisher/signing_crypto.h"

#include <sodium.h>

#include "launcher/logic/signing/sodium_base.h"

namespace publisher {

Ed25519Secret NewEd25519Secret() {
  logic::EnsureSodium();
  Ed25519Secret secret{};
  // Dropped after the call, since libsodium also stores the public key in the secret's last 32
  // bytes.
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  crypto_sign_keypair(publicKey.data(), secret.data());
  return secret;
}

std::string SignEd25519(const Ed25519Secret& secret, std::string_view message) {
  logic::EnsureSodium();
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret.data());
  return signature;
}

std::array<unsigned char, 32> Blake2b256(std::string_view data) {
  logic::EnsureSodium();
  std::array<unsigned char, 32> hash{};
  // The output size selects the 256-bit form, and the null key makes it a plain, unkeyed hash.
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                     nullptr, 0);
  return hash;
}

void FillRandom(unsigned char* bytes, size_t size) {
  logic::EnsureSodium();
  randombytes_buf(bytes, size);
}

void Wipe(void* bytes, size_t size) { sodium_memzero(bytes, size); }

}  // namespace publisher
