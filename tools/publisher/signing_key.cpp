/*
 * Makes, writes, reads and uses minisign secret keys without a password. A key goes from
 * GenerateSecretKey through SecretKeyFileText to disk, and comes back through ReadSecretKeyFile
 * and ParseSecretKeyFile; the writer and the parser share one set of byte offsets and one check.
 * SignatureFileText then signs data with such a key and lays out the four lines of a signature
 * file. Errors are thrown as PublishError.
 */
#include "tools/publisher/signing_key.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "launcher/logic/signing/sodium_base.h"
#include "platform/os/beneath.h"
#include "tools/publisher/byte_io.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/signing_crypto.h"

namespace publisher {
namespace {

// Secret key file: "Ed", the key derivation ("\0\0": none, "Sc": scrypt),
// "B2" (the check is BLAKE2b-256), the 32-byte salt, the scrypt limits (8
// bytes each, little-endian), then the key id, the secret key and the check
// over "Ed", key id and secret key.
constexpr size_t kSaltAt = 6;
// Works out to 6 + 32 + 16 = 54; the secret key then starts at 62, the check at 126, and the whole
// block is 158 bytes.
constexpr size_t kKeyIdAt = kSaltAt + 32 + 8 + 8;
constexpr size_t kSecretAt = kKeyIdAt + 8;
constexpr size_t kCheckAt = kSecretAt + 64;
constexpr size_t kSecretKeyBytes = kCheckAt + 32;

// Hashes 2 + 8 + 64 = 74 bytes. Writer and parser both call it, so a change here makes existing
// key files with a stored check fail to load.
std::array<unsigned char, 32> Check(const SecretKey& key) {
  std::string bytes = "Ed";
  bytes.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  bytes.append(reinterpret_cast<const char*>(key.secret.data()), key.secret.size());
  const std::array<unsigned char, 32> check = Blake2b256(bytes);
  // The joined bytes hold a copy of the secret key, so they are cleared before the buffer is
  // freed.
  Wipe(bytes.data(), bytes.size());
  return check;
}

std::string Sign(const SecretKey& key, std::string_view message) { return SignEd25519(key.secret, message); }

// Created with `mode`, never over an existing file; the umask can only take
// bits away, so a secret key is never readable by others.
void WriteNew(const std::string& path, const std::string& text, unsigned mode) {
  Fd fd(os::beneath::Open(os::NativePath(path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) throw PublishError("cannot create " + path + ": " + std::strerror(errno) + " (an existing key is never replaced)");
  WriteAll(fd, text.data(), text.size(), path);
  SyncAndClose(fd, path);
}

}  // namespace

logic::PublicKey SecretKey::Public() const {
  logic::PublicKey key;
  key.keyId = keyId;
  // The public key is the secret key's second half.
  std::memcpy(key.key.data(), secret.data() + 32, key.key.size());
  return key;
}

SecretKey GenerateSecretKey() {
  SecretKey key;
  key.secret = NewEd25519Secret();
  FillRandom(key.keyId.data(), key.keyId.size());
  return key;
}

std::string SecretKeyFileText(const SecretKey& key) {
  std::string bytes(kSecretKeyBytes, '\0');
  // The explicit length is needed: the literal holds NULs, and without it the string would end
  // after "Ed". Salt and scrypt limits stay zero, as no password is used.
  bytes.replace(0, 6, std::string("Ed\0\0B2", 6));
  std::memcpy(bytes.data() + kKeyIdAt, key.keyId.data(), key.keyId.size());
  std::memcpy(bytes.data() + kSecretAt, key.secret.data(), key.secret.size());
  const std::array<unsigned char, 32> check = Check(key);
  std::memcpy(bytes.data() + kCheckAt, check.data(), check.size());
  std::string text = "untrusted comment: minisign secret key without a password\n" + logic::EncodeBase64(bytes) + "\n";
  Wipe(bytes.data(), bytes.size());
  return text;
}

SecretKey ParseSecretKeyFile(std::string_view text) {
  const size_t lineEnd = text.find('\n');
  if (text.substr(0, 19) != "untrusted comment: " || lineEnd == std::string_view::npos)
    throw PublishError("not a minisign secret key file (no comment line)");
  std::string_view line = text.substr(lineEnd + 1);
  // Takes just the second line. Without a line end `find` gives npos and substr keeps all the
  // rest, so a missing final newline is accepted, as is a CR before it.
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The fixed offsets below reach up to byte 158, the size handed to the decoder here.
  std::optional<std::string> bytes = logic::DecodeBase64(line, kSecretKeyBytes);
  if (!bytes || bytes->compare(0, 2, "Ed") != 0 || bytes->compare(4, 2, "B2") != 0)
    throw PublishError("not a minisign Ed25519 secret key file");
  // Tested before any key bytes are used: under a password the key id, secret and check are stored
  // encrypted and would be read as nonsense.
  if (bytes->compare(2, 2, std::string("\0\0", 2)) != 0)
    throw PublishError("the secret key is password-protected; veq-publish signs with keys without a password "
                       "(minisign -C removes it on the signing machine)");
  SecretKey key;
  std::memcpy(key.keyId.data(), bytes->data() + kKeyIdAt, key.keyId.size());
  std::memcpy(key.secret.data(), bytes->data() + kSecretAt, key.secret.size());
  // minisign leaves the check empty in keys it writes without a password.
  const std::array<unsigned char, 32> check = Check(key);
  // Copied out before the wipe, which clears the decoded block together with the secret in it.
  const std::string stored = bytes->substr(kCheckAt, 32);
  Wipe(bytes->data(), bytes->size());
  if (stored != std::string(32, '\0') &&
      std::memcmp(stored.data(), check.data(), check.size()) != 0)
    throw PublishError("the secret key file is damaged (its check does not match)");
  return key;
}

SecretKey ReadSecretKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PublishError("cannot read the secret key " + path);
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return ParseSecretKeyFile(text.str());
  } catch (const PublishError& e) {
    // The parser knows only the text, so the path is put in front of its message here.
    throw PublishError(path + ": " + e.what());
  }
}

logic::PublicKey WriteKeyPair(const std::string& base) {
  const SecretKey key = GenerateSecretKey();
  const logic::PublicKey publicKey = key.Public();
  // The secret key goes first, so a refusal to create it leaves no public key file without its
  // partner.
  WriteNew(base + ".key", SecretKeyFileText(key), 0600);
  WriteNew(base + ".pub", PublicKeyFileText(publicKey), 0644);
  return publicKey;
}

std::string SignatureFileText(const SecretKey& key, std::string_view data, std::string_view trustedComment,
                              std::string_view untrustedComment) {
  // The file is read line by line, so a line break inside a comment would push the signatures
  // after it out of place.
  if (trustedComment.find_first_of("\r\n") != std::string_view::npos ||
      untrustedComment.find_first_of("\r\n") != std::string_view::npos)
    throw PublishError("a signature's comment must fit one line");
  if (trustedComment.size() > logic::kMaxTrustedComment)
    throw PublishError("the trusted comment is longer than " + std::to_string(logic::kMaxTrustedComment) + " bytes");
  // Signs the 64-byte hash, not the data. "ED" in the next line marks this prehashed form, where
  // "Ed" would mean that the data itself was signed.
  const std::string signature = Sign(key, logic::Blake2b512(data));
  std::string line = "ED";
  line.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  line += signature;
  // The second signature covers the first one plus the trusted comment, binding that comment to
  // this data. The untrusted comment is covered by neither, so it can be edited without breaking
  // verification.
  const std::string global = Sign(key, signature + std::string(trustedComment));
  return "untrusted comment: " + std::string(untrustedComment) + "\n" + logic::EncodeBase64(line) +
         "\ntrusted comment: " + std::string(trustedComment) + "\n" + logic::EncodeBase64(global) + "\n";
}

}  // namespace publisher
