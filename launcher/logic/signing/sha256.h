#pragma once
// SHA-256 kept as a running value, fed in blocks of any size as a file is
// read or arrives, like the byte sum of the lists. OpenSSL's, which uses the
// processor's SHA instructions where they exist; libgcrypt's, which does too,
// in the Windows build.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/path.h"

namespace logic {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Add(const unsigned char* data, size_t size);
  void Add(std::string_view bytes) { Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()); }
  // The digest of everything added; the value starts again afterwards.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hex, 64 characters.
std::string Sha256Hex(const Sha256Digest& digest);
std::string Sha256Hex(std::string_view bytes);
// The digest of a whole file, or nothing when it cannot be read.
std::optional<Sha256Digest> FileSha256(const os::NativePath& path);

// Whether `text` is 64 hex digits (either case).
bool IsSha256Hex(std::string_view text);

}  // namespace logic
