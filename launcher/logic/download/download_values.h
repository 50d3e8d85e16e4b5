#pragma once
// The arithmetic and texts of the download engine, free of the window and
// safe on any thread: part ranges, speeds, the timestamp query, fractions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/strings.h"

namespace logic {

// The window has four part slots, so at most four parts run at once.
constexpr int kMaxDownloadParts = 4;

// `parts` clamped to 1..kMaxDownloadParts.
int ClampDownloadParts(int parts);

struct PartRange {
  int64_t start = 0;     // offset of the part's first byte
  int64_t rangeEnd = 0;  // the value sent as the range's end
  int64_t regionEnd = 0; // one past the part's last byte in the file
};

// The file cut into `parts` pieces of size / parts bytes; the last piece
// reaches the file's end. The range end sent for a piece is one past its
// last byte (the file size for the last piece), as the servers have always
// been asked; the bytes a piece keeps stop at `regionEnd`, so no piece
// writes into the next or past the end.
std::vector<PartRange> SplitIntoParts(int64_t fileSize, int parts);

// "Range: bytes=START-END".
std::string RangeHeader(const PartRange& part);

// Bytes per second of `bytes` read in `elapsedMs`; no time elapsed counts as
// one millisecond. The low 32 bits, as the display takes them.
int32_t PartSpeed(int64_t bytes, uint32_t elapsedMs);
// "Global Speed: %.02f MB/s" of the whole file; 0 ms counts as 1 ms.
std::string GlobalSpeedText(int64_t fileSize, uint32_t elapsedMs);

// A probe answer shows byte ranges: status 206, or an Accept-Ranges header
// whose value is not "none" (ignoring case).
bool AnswerServesRanges(long status, const std::optional<std::string>& acceptRanges);

// A 206 answer's Content-Range ("bytes A-B/TOTAL" or "bytes A-B/*") places
// its bytes where a part that starts at `start` of a file of `fileSize`
// bytes must write them: A is `start`, and a known total is `fileSize`.
// Anything else (absent, malformed, another start) would put bytes at the
// wrong offsets; another total is another file than the one fetched.
bool ContentRangeFits(const std::optional<std::string>& contentRange, int64_t start, int64_t fileSize);

// `url` with "?timestamp=SECONDS" appended, or "&timestamp=SECONDS" when the
// URL already holds a question mark.
UnicodeString AppendTimestampAt(const UnicodeString& url, int64_t secondsSinceEpoch);
UnicodeString AppendTimestamp(const UnicodeString& url);

// value / maximum limited to 0..1; a maximum of 0 (or less) gives 0.
float BarFraction(float value, float maximum);
// A byte count as the display's 32-bit value; larger counts saturate.
int32_t DisplayBytes(int64_t bytes);

// The command words of a file table, compared without regard to case.
enum class PackageCommand { None, Exec, Restore, Delete, Message, Unknown };
// None for a file entry (no leading ':'), Unknown for another ":word".
PackageCommand ParsePackageCommand(std::u16string_view fileName);

}  // namespace logic
