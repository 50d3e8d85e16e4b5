#pragma once
// Mirrors: other hosts that serve the same site, each under a base address.
// A file's address on a mirror is its path (and query) below the mirror's
// base; what is accepted is decided by the file's listed size and sum, never
// by where the bytes came from.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace logic {

// `url`'s path and query below `base`: "https://b.example/game" (with or
// without a trailing '/') and "https://a.example/full/x.exe?t=1" give
// "https://b.example/game/full/x.exe?t=1".
std::string MirrorUrl(std::string_view base, std::string_view url);

// The addresses of one try of a file: its own, then one per mirror, the
// list turned so that it begins at `first` (modulo its length): a try after
// one that brought wrong bytes starts at the next host.
std::vector<std::string> TryAddresses(const std::string& url, const std::vector<std::string>& mirrors, size_t first);

}  // namespace logic
