#pragma once
// libgcrypt's S-expressions as the Windows build's signing code uses them:
// owned, built from a format, and read back by token. Start libgcrypt with
// logic::EnsureSodium() first.
#include <gcrypt.h>

#include <memory>
#include <optional>
#include <string>

namespace logic::gcrypt {

struct SexpFree {
  void operator()(gcry_sexp* s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

// gcry_sexp_build with `format`; null when it fails.
template <typename... Values>
Sexp Build(const char* format, Values... values) {
  gcry_sexp_t built = nullptr;
  if (gcry_sexp_build(&built, nullptr, format, values...) != 0) return nullptr;
  return Sexp(built);
}

// The bytes after `token` in the first list that `token` heads ("(q #40..#)").
inline std::optional<std::string> BytesOf(const Sexp& sexp, const char* token) {
  const Sexp list(gcry_sexp_find_token(sexp.get(), token, 0));
  if (!list) return std::nullopt;
  size_t size = 0;
  const char* data = gcry_sexp_nth_data(list.get(), 1, &size);
  if (data == nullptr) return std::nullopt;
  return std::string(data, size);
}

}  // namespace logic::gcrypt
