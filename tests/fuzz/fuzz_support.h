#pragma once
// What the fuzz targets share: a failed invariant ends the run with a report
// (libFuzzer keeps the input), and a scratch launcher folder that holds the
// input as the file a reader opens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] void Fail(const char* condition, const char* file, int line);

// Text of the input, as the reader would find it in a file.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A launcher folder made once per run and removed at its end; the process
// works in it, as the launcher works in its own folder.
const std::string& ScratchFolder();

// Writes `bytes` to `name` in the scratch folder (replacing the last input)
// and returns the full path.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);

// The length of the longest line of `text`, lines ending at CR or LF.
size_t LongestLine(std::string_view text);

}  // namespace fuzz

// An invariant of the reader under test; unlike assert it stays in every build.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::Fail(#condition, __FILE__, __LINE__))
