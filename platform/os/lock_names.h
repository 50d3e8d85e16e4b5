#pragma once
// The parts of a single-instance lock's name that every system shares: the
// design's mutex name made one safe file name, and a short stable tag of a
// folder's path.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace os {

// Letters, digits, '.', '_' and '-' kept, anything else (bytes of UTF-8
// included) written as '_'.
inline std::string SafeLockName(std::string_view utf8) {
  std::string file;
  for (char c : utf8) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    file.push_back(safe ? c : '_');
  }
  return file;
}

// FNV-1a, 64 bits, in hex.
inline std::string PathTag(std::string_view key) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace os
