#pragma once
// The operator's signing key in minisign's files: BASE.key (the secret key,
// which `minisign -S -s BASE.key` also signs with) and BASE.pub (the public
// key that launchers pin). Keys are made and kept off the server.
#include <array>
#include <string>
#include <string_view>

#include "launcher/logic/signing/minisign.h"

namespace publisher {

struct SecretKey {
  logic::KeyId keyId{};
  std::array<unsigned char, 64> secret{};  // libsodium's Ed25519 secret key (seed and public key)

  logic::PublicKey Public() const;
};

SecretKey GenerateSecretKey();

// The files' texts. The secret key is written without a password (minisign
// -W writes the same form).
std::string SecretKeyFileText(const SecretKey& key);
std::string PublicKeyFileText(const logic::PublicKey& key);

// Reads a secret key file. Throws PublishError for anything else, and for a
// password-protected key (remove its password with `minisign -C -s FILE`
// on the signing machine, or sign with minisign).
SecretKey ParseSecretKeyFile(std::string_view text);
SecretKey ReadSecretKeyFile(const std::string& path);

// Reads a public key file (or a file holding only its base64 line).
logic::PublicKey ReadPublicKeyFile(const std::string& path);

// Writes BASE.key (mode 0600) and BASE.pub, refusing to replace either.
// Returns the public key.
logic::PublicKey WriteKeyPair(const std::string& base);

// A detached signature file over `data` (the BLAKE2b-512 of it signed, as
// minisign signs by default).
std::string SignatureFileText(const SecretKey& key, std::string_view data, std::string_view trustedComment,
                              std::string_view untrustedComment = "signature from veq-publish secret key");

}  // namespace publisher
