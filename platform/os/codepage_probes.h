#pragma once
// The texts that show whether a code page keeps the bytes below 0x80 as
// they are (CodePageProblem), the same for every system's conversions.
#include <string>
#include <utility>
#include <vector>

namespace os {

// Every byte below 0x80 alone, then every pair of them in one text.
inline std::vector<std::string> AsciiProbes() {
  std::vector<std::string> probes;
  for (int b = 0; b < 0x80; ++b) probes.emplace_back(1, static_cast<char>(b));
  std::string pairs;
  pairs.reserve(2 * 0x80 * 0x80);
  for (int a = 0; a < 0x80; ++a) {
    for (int b = 0; b < 0x80; ++b) {
      pairs.push_back(static_cast<char>(a));
      pairs.push_back(static_cast<char>(b));
    }
  }
  probes.push_back(std::move(pairs));
  return probes;
}

}  // namespace os
