#pragma once
// What the signing code shares of libsodium: its one-time start and its
// base64 (the original alphabet with padding, as minisign writes it).
#include <optional>
#include <string>
#include <string_view>

namespace logic {

// Starts libsodium once; safe from any thread.
void EnsureSodium();

// The bytes of `text` when it is the base64 of exactly `size` bytes, with
// nothing before or after it.
std::optional<std::string> DecodeBase64(std::string_view text, size_t size);
std::string EncodeBase64(std::string_view bytes);

}  // namespace logic
