#pragma once
// What the signing code shares of libsodium: its one-time start and its
// base64 (the original alphabet with padding, as minisign writes it).
#include <optional>
#include <string>
#include <string_view>

namespace logic {

// Whether this build checks Ed25519 signatures at all. The Windows build has
// no libsodium (Debian builds none for mingw-w64): it checks none, so with
// signing keys set every signed answer fails its check, with the reason.
bool SignaturesChecked();
// Why signatures are not checked, for the refusal; empty where they are.
std::string NoSignaturesReason();

// crypto_sign_verify_detached: whether `signature` (64 bytes) signs
// `message` with `key` (32 bytes). Always false where SignaturesChecked is.
bool VerifyEd25519(const unsigned char* signature, const unsigned char* message, size_t size,
                   const unsigned char* key);
// BLAKE2b-512 of `data`, the hash that prehashed ("ED") signatures sign.
std::string Blake2b512(std::string_view data);

// Starts libsodium once; safe from any thread.
void EnsureSodium();

// The bytes of `text` when it is the base64 of exactly `size` bytes, with
// nothing before or after it.
std::optional<std::string> DecodeBase64(std::string_view text, size_t size);
std::string EncodeBase64(std::string_view bytes);

}  // namespace logic
