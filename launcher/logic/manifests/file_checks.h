#pragma once
// Does a file on disk match what a list expects: existence, length and the
// 8-bit additive checksum. Paths are the file system's names (a list's
// names are converted once, with os::ToNative); a relative path is taken
// relative to the process's current folder. Nothing here changes a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/logic/manifests/records.h"
#include "platform/os/path.h"

namespace logic {

// 0 when the file can be opened for reading; -2 for an empty path, a file
// that cannot be opened, or a folder.
int32_t CheckFileExists(const os::NativePath& path);

// Length in bytes; nothing when the file cannot be opened. Lengths are
// signed 32-bit: a file of 2 GiB or more gives -1, which no expected length
// matches.
std::optional<int32_t> GetFileLength(const os::NativePath& path);

// Sum of the file's bytes modulo 256 (0 for an empty file), read once in
// 65,536-byte chunks; nothing when the file cannot be opened, 0 when it
// cannot be read.
std::optional<int32_t> FileChecksum8(const os::NativePath& path);

// "%02x" of a checksum.
std::string ChecksumText(int32_t checksum);
// Checksum texts compared with a to z read as A to Z.
bool ChecksumTextEquals(std::string_view a, std::string_view b);

// The file exists, has `size` bytes and its checksum text equals `checksum`
// (ignoring case). `knownChecksum`, when given, is the file's sum already
// read from it (while it was being written), so it is not read again.
bool FileMatches(const os::NativePath& path, int32_t size, std::string_view checksum,
                 std::optional<int32_t> knownChecksum = std::nullopt);

// An entry that needs no check matches; one that does matches when its file
// (named as listed, in ANSI) does. A name over 255 or a checksum over 63 characters
// never matches.
bool TableEntryMatches(const STRUCT_DOWNLOAD_URL_TABLE& entry,
                       std::optional<int32_t> knownChecksum = std::nullopt);
// The same check against the file at `path`: a download that is not yet in
// its place.
bool TableEntryMatchesFile(const STRUCT_DOWNLOAD_URL_TABLE& entry, const os::NativePath& path,
                           std::optional<int32_t> knownChecksum = std::nullopt);

}  // namespace logic
