#pragma once
// Detached signatures in the minisign format (Ed25519), checked with
// libsodium. A public key is the base64 line of a .pub file: "Ed", an 8-byte
// key id and the 32-byte key. A signature file has four lines:
//   untrusted comment: ANY TEXT
//   base64 of "ED" (the file's BLAKE2b-512 signed) or "Ed" (the file itself
//     signed), the key id and the 64-byte signature
//   trusted comment: TEXT
//   base64 of the 64-byte signature over the signature bytes and TEXT
// Both signatures must hold; the trusted comment is therefore as trusted as
// the file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logic {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId keyId{};
  std::array<unsigned char, 32> key{};
};

// The key id as minisign prints it ("minisign public key 3CD8FB550E6B35E8"):
// the eight bytes read as a little-endian number, in upper-case hex.
std::string KeyIdText(const KeyId& id);

// The base64 line of a public key, or a whole .pub file (its untrusted
// comment line and the base64 line). On failure `*error` says why.
std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* error);
// The base64 line of `key`.
std::string PublicKeyLine(const PublicKey& key);

// One or two public key lines separated by blanks or commas: the pinned key
// and, while keys are rotated, the next one. Two lines with the same key id
// are refused.
std::optional<std::vector<PublicKey>> ParseKeyList(std::string_view text, std::string* error);

// The longest trusted comment this reader takes, and the longest our
// publisher writes: minisign 0.11 signs and verifies comments of at most
// 4077 bytes, although its header allows 8192.
inline constexpr size_t kMaxReadTrustedComment = 8192;
inline constexpr size_t kMaxTrustedComment = 4000;
// A signature file is four short lines; anything longer is not one.
inline constexpr size_t kMaxSignatureFileBytes = 16384;

struct Signature {
  bool prehashed = true;  // "ED": the BLAKE2b-512 of the file is signed
  KeyId keyId{};
  std::array<unsigned char, 64> signature{};
  std::string untrustedComment;
  std::string trustedComment;
  std::array<unsigned char, 64> globalSignature{};
};

// Reads a signature file. Line ends may be LF or CR LF; the last line end
// may be missing. On failure `*error` names the line and the fault.
std::optional<Signature> ParseSignature(std::string_view text, std::string* error);

enum class SignatureCheck {
  Ok,
  OtherKey,          // made by a key that is not pinned
  WrongSignature,    // the file's bytes are not the signed ones
  WrongTrustedComment,  // the trusted comment was changed
};

// Checks `signature` over `data` with the key of its key id among `keys`.
SignatureCheck CheckSignature(const std::vector<PublicKey>& keys, const Signature& signature, std::string_view data);

// A sentence for the log: why a check failed ("" for Ok).
std::string SignatureCheckText(SignatureCheck check, const Signature& signature);

// Parse and check in one step: the trusted comment when the signature file
// `signatureText` holds for `data` under one of `keys`, otherwise nothing
// with the reason in `*error`.
std::optional<std::string> VerifiedTrustedComment(const std::vector<PublicKey>& keys, std::string_view signatureText,
                                                  std::string_view data, std::string* error);

}  // namespace logic
