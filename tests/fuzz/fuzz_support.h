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

// The scratch folder with something for a reader to find and something to
// escape through: "present.bin" and "sub/present.bin" ("abc": 3 bytes,
// checksum 26), "out" (a link to /), "dangling" (a link to nowhere),
// "sub/up" (a link back to the folder) and "loop" (a link to itself).
const std::string& LauncherFolder();

// Whether `relativePath` below `folder` may be written to, judged apart from
// the launcher's own rule: every existing step resolves inside the folder,
// no step is a link to nowhere, nothing climbs out by "..", and the path
// names something below the folder, not the folder itself.
bool StaysInside(const std::string& folder, const std::string& relativePath);

}  // namespace fuzz

// An invariant of the reader under test; unlike assert it stays in every build.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::Fail(#condition, __FILE__, __LINE__))
