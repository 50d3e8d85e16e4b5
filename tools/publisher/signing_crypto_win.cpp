// The signing key's cryptography in the Windows build: libgcrypt, which
// Debian builds for mingw-w64 (libsodium it does not).
#include "tools/publisher/signing_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "launcher/logic/signing/gcrypt_win.h"
#include "launcher/logic/signing/sodium_base.h"
#include "tools/publisher/publish_error.h"

namespace publisher {

using logic::gcrypt::Build;
using logic::gcrypt::BytesOf;
using logic::gcrypt::Sexp;

namespace {

// libgcrypt writes an Ed25519 point with the prefix 0x40; minisign's files
// and libsodium hold the 32 bytes alone.
std::string WithoutPointPrefix(std::string point) {
  if (point.size() == 33 && static_cast<unsigned char>(point[0]) == 0x40) point.erase(0, 1);
  return point;
}

}  // namespace

// The seed comes from the system's generator; libgcrypt's own would gather
// entropy from disk statistics, which Windows keeps off by default.
Ed25519Secret NewEd25519Secret() {
  logic::EnsureSodium();
  Ed25519Secret secret{};
  FillRandom(secret.data(), 32);
  const Sexp key = Build("(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", 32, secret.data());
  gcry_ctx_t context = nullptr;
  if (!key || gcry_mpi_ec_new(&context, key.get(), nullptr) != 0) throw PublishError("cannot make an Ed25519 key");
  gcry_mpi_t point = gcry_mpi_ec_get_mpi("q@eddsa", context, 1);
  gcry_ctx_release(context);
  unsigned bits = 0;
  const void* bytes = point != nullptr ? gcry_mpi_get_opaque(point, &bits) : nullptr;
  const std::string publicKey =
      bytes != nullptr ? WithoutPointPrefix(std::string(static_cast<const char*>(bytes), (bits + 7) / 8)) : std::string();
  gcry_mpi_release(point);
  if (publicKey.size() != 32) throw PublishError("cannot make an Ed25519 key");
  std::memcpy(secret.data() + 32, publicKey.data(), 32);
  return secret;
}

std::string SignEd25519(const Ed25519Secret& secret, std::string_view message) {
  logic::EnsureSodium();
  const Sexp key = Build("(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32, secret.data() + 32, 32,
                         secret.data());
  const Sexp data = Build("(data (flags eddsa) (hash-algo sha512) (value %b))", static_cast<int>(message.size()),
                          message.data());
  gcry_sexp_t made = nullptr;
  if (!key || !data || gcry_pk_sign(&made, data.get(), key.get()) != 0) throw PublishError("cannot sign with the key");
  const Sexp signature(made);
  const std::optional<std::string> r = BytesOf(signature, "r"), s = BytesOf(signature, "s");
  if (!r || !s || r->size() != 32 || s->size() != 32) throw PublishError("cannot sign with the key");
  return *r + *s;
}

std::array<unsigned char, 32> Blake2b256(std::string_view data) {
  logic::EnsureSodium();
  std::array<unsigned char, 32> hash{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_256, hash.data(), data.data(), data.size());
  return hash;
}

void FillRandom(unsigned char* bytes, size_t size) {
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw PublishError("the system's random generator failed");
}

void Wipe(void* bytes, size_t size) { ::SecureZeroMemory(bytes, size); }

}  // namespace publisher
