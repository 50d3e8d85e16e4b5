// The Windows build has no libsodium: base64 is done here, and signatures
// are never checked. SignaturesChecked() says so, and a check never accepts
// a signature: with signing keys set, no update is taken, and the refusal
// names NoSignaturesReason().
#include "launcher/logic/signing/sodium_base.h"

namespace logic {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void EnsureSodium() {}

bool SignaturesChecked() { return false; }

std::string NoSignaturesReason() {
  return "this build of the launcher cannot check signatures (it was built without libsodium)";
}

bool VerifyEd25519(const unsigned char*, const unsigned char*, size_t, const unsigned char*) { return false; }

std::string Blake2b512(std::string_view) { return std::string(); }

std::optional<std::string> DecodeBase64(std::string_view text, size_t size) {
  if (text.size() != (size + 2) / 3 * 4) return std::nullopt;
  std::string bytes;
  bytes.reserve(size);
  for (size_t i = 0; i < text.size(); i += 4) {
    int values[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding only at the very end, and at most two.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        values[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;
      values[j] = ValueOf(c);
      if (values[j] < 0) return std::nullopt;
    }
    const unsigned triple = (static_cast<unsigned>(values[0]) << 18) | (static_cast<unsigned>(values[1]) << 12) |
                            (static_cast<unsigned>(values[2]) << 6) | static_cast<unsigned>(values[3]);
    bytes.push_back(static_cast<char>((triple >> 16) & 0xFF));
    if (padding < 2) bytes.push_back(static_cast<char>((triple >> 8) & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<char>(triple & 0xFF));
  }
  if (bytes.size() != size) return std::nullopt;
  // Spare bits set, or padding where none belongs: only the one text that
  // encodes these bytes is theirs.
  if (EncodeBase64(bytes) != text) return std::nullopt;
  return bytes;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    unsigned triple = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) triple |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) triple |= static_cast<unsigned char>(bytes[i + 2]);
    text.push_back(kAlphabet[(triple >> 18) & 63]);
    text.push_back(kAlphabet[(triple >> 12) & 63]);
    text.push_back(left > 1 ? kAlphabet[(triple >> 6) & 63] : '=');
    text.push_back(left > 2 ? kAlphabet[triple & 63] : '=');
  }
  return text;
}

}  // namespace logic
