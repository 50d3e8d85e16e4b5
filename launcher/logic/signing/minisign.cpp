/*
 * Reads and writes minisign's text forms and verifies signatures made with them. Text is cut into
 * lines, its base64 decoded to fixed-size records, and the key id in a signature selects the key
 * that must verify both the data and the trusted comment. Parsing proves only the form: a
 * Signature is unverified until CheckSignature returns Ok. VerifiedTrustedComment runs both steps
 * and hands out the comment only after they succeed.
 */
#include "launcher/logic/signing/minisign.h"

#include <cstdio>
#include <cstring>

#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/signing/sodium_base.h"

namespace logic {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kMaxUntrustedComment = 1024;
// Both records hold a two-letter algorithm mark, the key id, then the key or signature: 2 + 8 + 32
// = 42 bytes and 2 + 8 + 64 = 74 bytes. The offsets 2 and 10 in the copies below follow from this
// layout.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr size_t kSignatureBytes = 2 + 8 + 64;

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; }


}  // namespace

// Prints the bytes from last to first, as a little-endian number is written: the id bytes 01 02 03
// 04 05 06 07 08 give "0807060504030201".
std::string KeyIdText(const KeyId& id) {
  std::string text;
  char digits[3];
  // The test compares before it decrements, so the body sees 7 down to 0 and the unsigned index is
  // never used after wrapping.
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* error) {
  std::vector<std::string_view> lines = TextLines(text);
  // A whole .pub file: its comment line, then the key.
  if (lines.size() == 2 && lines[0].substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix) lines.erase(lines.begin());
  // Two lines whose first lacks the comment prefix are still two here and are refused, as is empty
  // text if it yields no single line.
  if (lines.size() != 1) {
    SetError(error, "a public key is one base64 line (or a .pub file: a comment line and the key)");
    return std::nullopt;
  }
  std::string_view line = lines[0];
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  // The comparison and copies below make no length test of their own; they depend on exactly 42
  // decoded bytes.
  const std::optional<std::string> bytes = DecodeBase64(line, kPublicKeyBytes);
  if (!bytes) {
    SetError(error, "the public key is not the base64 of " + std::to_string(kPublicKeyBytes) + " bytes");
    return std::nullopt;
  }
  if (bytes->compare(0, 2, "Ed") != 0) {
    SetError(error, "the public key is not an Ed25519 key (it does not begin with \"Ed\")");
    return std::nullopt;
  }
  PublicKey key;
  std::memcpy(key.keyId.data(), bytes->data() + 2, key.keyId.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

// The reverse of ParsePublicKey for a bare key line: the fields must be appended in the order it
// reads them, and no comment line is written.
std::string PublicKeyLine(const PublicKey& key) {
  std::string bytes = "Ed";
  bytes.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  bytes.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  return EncodeBase64(bytes);
}

// Keys may be separated by blanks, line ends or commas, in any number, so "A,B" and "A\nB" give
// the same list. A whole .pub file does not work here: its first word, "untrusted", would be taken
// for a key and fail to decode.
std::optional<std::vector<PublicKey>> ParseKeyList(std::string_view text, std::string* error) {
  std::vector<PublicKey> keys;
  size_t at = 0;
  while (at < text.size()) {
    if (IsBlank(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    std::string why;
    const std::optional<PublicKey> key = ParsePublicKey(text.substr(at, end - at), &why);
    if (!key) {
      SetError(error, "key " + std::to_string(keys.size() + 1) + ": " + why);
      return std::nullopt;
    }
    for (const PublicKey& other : keys) {
      // CheckSignature finds a key by its id alone, so a second key under the same id would hide
      // the first. The id decides, whether or not the key bytes differ.
      if (other.keyId == key->keyId) {
        SetError(error, "the key " + KeyIdText(key->keyId) + " is given twice");
        return std::nullopt;
      }
    }
    keys.push_back(*key);
    // Tested after the key is added, so a third key that is malformed or repeated reports that
    // error instead of this one.
    if (keys.size() > 2) {
      SetError(error, "at most two keys: the current one and the next");
      return std::nullopt;
    }
    at = end;
  }
  if (keys.empty()) {
    SetError(error, "no key");
    return std::nullopt;
  }
  return keys;
}

std::optional<Signature> ParseSignature(std::string_view text, std::string* error) {
  if (text.size() > kMaxSignatureFileBytes) {
    SetError(error, "the signature file is larger than " + std::to_string(kMaxSignatureFileBytes) + " bytes");
    return std::nullopt;
  }
  std::vector<std::string_view> lines = TextLines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Empty lines at the end were dropped before this count; an empty line further up still counts
  // and makes the file malformed.
  if (lines.size() != 4) {
    SetError(error, "a signature file has 4 lines, this one " + std::to_string(lines.size()));
    return std::nullopt;
  }
  if (lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[0].size() - kUntrustedPrefix.size() > kMaxUntrustedComment) {
    SetError(error, "line 1 is not an untrusted comment (\"untrusted comment: \" and at most 1024 bytes)");
    return std::nullopt;
  }
  const std::optional<std::string> signature = DecodeBase64(lines[1], kSignatureBytes);
  if (!signature) {
    SetError(error, "line 2 is not the base64 of " + std::to_string(kSignatureBytes) + " bytes");
    return std::nullopt;
  }
  Signature result;
  // The case of the second letter matters: "ED" means the signature covers the BLAKE2b-512 hash of
  // the data, "Ed" the data itself. CheckSignature chooses its message by this flag.
  if (signature->compare(0, 2, "ED") == 0) {
    result.prehashed = true;
  } else if (signature->compare(0, 2, "Ed") == 0) {
    result.prehashed = false;
  } else {
    SetError(error, "line 2 names an unknown signature algorithm (neither \"ED\" nor \"Ed\")");
    return std::nullopt;
  }
  if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix ||
      lines[2].size() - kTrustedPrefix.size() > kMaxReadTrustedComment) {
    SetError(error, "line 3 is not a trusted comment (\"trusted comment: \" and at most 8192 bytes)");
    return std::nullopt;
  }
  const std::optional<std::string> global = DecodeBase64(lines[3], result.globalSignature.size());
  if (!global) {
    SetError(error, "line 4 is not the base64 of 64 bytes");
    return std::nullopt;
  }
  // Copying starts only after all four lines have passed, so a failure never returns a partly
  // filled Signature.
  std::memcpy(result.keyId.data(), signature->data() + 2, result.keyId.size());
  std::memcpy(result.signature.data(), signature->data() + 10, result.signature.size());
  std::memcpy(result.globalSignature.data(), global->data(), global->size());
  result.untrustedComment = std::string(lines[0].substr(kUntrustedPrefix.size()));
  result.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  return result;
}

// Three steps in a fixed order: find the key by id, verify the data, then verify the trusted
// comment with the same key. The result names the first step that failed, so WrongTrustedComment
// implies that the data's signature had verified.
SignatureCheck CheckSignature(const std::vector<PublicKey>& keys, const Signature& signature, std::string_view data) {
  EnsureSodium();
  const PublicKey* key = nullptr;
  for (const PublicKey& candidate : keys) {
    // There is no break, so with equal ids the last key would win; ParseKeyList refuses such
    // lists.
    if (candidate.keyId == signature.keyId) key = &candidate;
  }
  if (key == nullptr) return SignatureCheck::OtherKey;
  bool verified = false;
  if (signature.prehashed) {
    const std::string hash = Blake2b512(data);
    verified = VerifyEd25519(signature.signature.data(), reinterpret_cast<const unsigned char*>(hash.data()),
                             hash.size(), key->key.data());
  } else {
    verified = VerifyEd25519(signature.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                             data.size(), key->key.data());
  }
  if (!verified) return SignatureCheck::WrongSignature;
  // The second signature covers the 64 raw signature bytes followed directly by the comment text,
  // without its "trusted comment: " prefix. A comment of 30 bytes gives a message of 94. This ties
  // the comment to this one signature, so it cannot be moved to another; the untrusted comment is
  // covered by neither signature.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trustedComment;
  if (!VerifyEd25519(signature.globalSignature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                     global.size(), key->key.data()))
    return SignatureCheck::WrongTrustedComment;
  return SignatureCheck::Ok;
}

std::string SignatureCheckText(SignatureCheck check, const Signature& signature) {
  switch (check) {
    case SignatureCheck::Ok:
      return "";
    case SignatureCheck::OtherKey:
      return "signed by the key " + KeyIdText(signature.keyId) + ", which is not a trusted key";
    case SignatureCheck::WrongSignature:
      // When signatures are not being checked, a failed verification says nothing about the file,
      // so that reason is given in place of the mismatch text.
      if (!SignaturesChecked()) return NoSignaturesReason();
      return "the signature does not match the file (the file was changed or belongs to another signature)";
    case SignatureCheck::WrongTrustedComment:
      return "the signature's trusted comment was changed";
  }
  return "unknown signature check";
}

std::optional<std::string> VerifiedTrustedComment(const std::vector<PublicKey>& keys, std::string_view signatureText,
                                                  std::string_view data, std::string* error) {
  std::string why;
  std::optional<Signature> signature = ParseSignature(signatureText, &why);
  if (!signature) {
    SetError(error, "malformed signature: " + why);
    return std::nullopt;
  }
  const SignatureCheck check = CheckSignature(keys, *signature, data);
  if (check != SignatureCheck::Ok) {
    SetError(error, SignatureCheckText(check, *signature));
    return std::nullopt;
  }
  // `signature` is left non-const above so that the comment can be moved out here.
  return std::move(signature->trustedComment);
}

}  // namespace logic
