#pragma once
// The cryptography behind the operator's signing key: Ed25519 keys and
// signatures, BLAKE2b-256 and wiping secrets. libsodium on Linux; libgcrypt
// in the Windows build, where Debian builds no libsodium.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace publisher {

// An Ed25519 secret key in libsodium's layout: the 32-byte seed, then the
// public key (which minisign's key files hold too).
using Ed25519Secret = std::array<unsigned char, 64>;

Ed25519Secret NewEd25519Secret();
// The 64-byte signature of `message` (PureEdDSA).
std::string SignEd25519(const Ed25519Secret& secret, std::string_view message);
std::array<unsigned char, 32> Blake2b256(std::string_view data);
void FillRandom(unsigned char* bytes, size_t size);
// Overwrites a secret in a way the compiler keeps.
void Wipe(void* bytes, size_t size);

}  // namespace publisher
