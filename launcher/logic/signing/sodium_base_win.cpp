// The Windows build's signing primitives. Debian builds no libsodium for
// mingw-w64 but does build libgcrypt, which has Ed25519 and BLAKE2b; base64
// comes from the system's crypt32.
#include "launcher/logic/signing/sodium_base.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/logic/signing/gcrypt_win.h"

namespace logic {

using gcrypt::Build;
using gcrypt::Sexp;

void EnsureSodium() {
  static const bool started = [] {
    // The version check is what starts libgcrypt; no secret is kept, so no
    // locked memory is needed.
    if (!gcry_check_version(GCRYPT_VERSION)) {
      std::fprintf(stderr, "libgcrypt cannot start\n");
      std::abort();
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)started;
}

bool SignaturesChecked() { return true; }

std::string NoSignaturesReason() { return {}; }

bool VerifyEd25519(const unsigned char* signature, const unsigned char* message, size_t size,
                   const unsigned char* key) {
  EnsureSodium();
  // PureEdDSA over Ed25519 (RFC 8032), as crypto_sign_verify_detached: the
  // message itself is signed, hashed inside with SHA-512.
  const Sexp publicKey = Build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32, key);
  const Sexp signed_ = Build("(sig-val (eddsa (r %b) (s %b)))", 32, signature, 32, signature + 32);
  const Sexp data = Build("(data (flags eddsa) (hash-algo sha512) (value %b))", static_cast<int>(size), message);
  if (!publicKey || !signed_ || !data) return false;
  return gcry_pk_verify(signed_.get(), data.get(), publicKey.get()) == 0;
}

std::string Blake2b512(std::string_view data) {
  EnsureSodium();
  std::string hash(64, '\0');
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, hash.data(), data.data(), data.size());
  return hash;
}

std::optional<std::string> DecodeBase64(std::string_view text, size_t size) {
  if (text.size() != (size + 2) / 3 * 4) return std::nullopt;
  DWORD length = static_cast<DWORD>(size);
  std::string bytes(size, '\0');
  if (size > 0 &&
      !CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr, nullptr))
    return std::nullopt;
  if (length != size) return std::nullopt;
  // crypt32 skips blanks and line ends and ignores spare bits: only the one
  // text that encodes these bytes is theirs.
  if (EncodeBase64(bytes) != text) return std::nullopt;
  return bytes;
}

std::string EncodeBase64(std::string_view bytes) {
  if (bytes.empty()) return {};
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  DWORD length = 0;
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &length)) return {};
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &length)) return {};
  // The length asked for counts the closing NUL; the one written does not.
  text.resize(length);
  return text;
}

}  // namespace logic
