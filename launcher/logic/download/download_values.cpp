/*
 * Works out the numbers and texts a ranged transfer needs: where each part begins and stops, the
 * header that asks for it, whether an answer fits it, and the values shown meanwhile. No function
 * keeps state between calls, and only AppendTimestamp reads anything beyond its arguments, the
 * clock. SplitIntoParts yields the ranges that RangeHeader puts into words, and ContentRangeFits
 * holds an answer against a part's start and the file's size.
 */
#include "launcher/logic/download/download_values.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

namespace logic {

int ClampDownloadParts(int parts) { return std::clamp(parts, 1, kMaxDownloadParts); }

std::vector<PartRange> SplitIntoParts(int64_t fileSize, int parts) {
  // Clamping first keeps the divisor below at one or more.
  parts = ClampDownloadParts(parts);
  // Pieces of no byte would ask for nothing: a tiny file is one piece.
  if (fileSize < parts) parts = 1;
  // Rounds down: 10 bytes in 4 parts give pieces of 2 starting at 0, 2, 4 and 6, and the last one
  // runs from 6 to 10.
  const int64_t fragment = fileSize / parts;
  std::vector<PartRange> ranges;
  for (int i = 0; i < parts; ++i) {
    PartRange range;
    range.start = i * fragment;
    const bool last = i + 1 == parts;
    // The last piece also takes the bytes the division left over.
    range.rangeEnd = last ? fileSize : range.start + fragment;
    range.regionEnd = last ? fileSize : range.start + fragment;
    ranges.push_back(range);
  }
  return ranges;
}

std::string RangeHeader(const PartRange& part) {
  // HTTP counts the range's end as included, so a piece of bytes 0 and 1 sends "bytes=0-2" and may
  // be answered with three bytes; the receiver has to stop at regionEnd.
  return "Range: bytes=" + std::to_string(part.start) + "-" + std::to_string(part.rangeEnd);
}

int32_t PartSpeed(int64_t bytes, uint32_t elapsedMs) {
  // Multiplying before dividing keeps the fraction of a second: 1500 bytes in 500 ms give 3000.
  const int64_t speed = bytes * 1000 / std::max<uint32_t>(elapsedMs, 1);
  return static_cast<int32_t>(static_cast<uint32_t>(speed));
}

std::string GlobalSpeedText(int64_t fileSize, uint32_t elapsedMs) {
  const double mbPerSecond =
      static_cast<double>(fileSize) * 1000.0 / std::max<uint32_t>(elapsedMs, 1) / 1024.0 / 1024.0;
  char text[64];
  std::snprintf(text, sizeof text, "Global Speed: %.02f MB/s", mbPerSecond);
  return text;
}

bool AnswerServesRanges(long status, const std::optional<std::string>& acceptRanges) {
  // A 206 settles it alone, whatever Accept-Ranges says.
  if (status == 206) return true;
  if (!acceptRanges) return false;
  std::string value;
  for (char c : *acceptRanges) value.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return value != "none";
}

namespace {

// Decimal digits only; from_chars refuses a number past INT64_MAX.
std::optional<int64_t> ByteOffset(std::string_view text) {
  // from_chars would accept a leading minus, so the first character is checked here.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Digits followed by anything else, such as "12x", are refused.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

bool ContentRangeFits(const std::optional<std::string>& contentRange, int64_t start, int64_t fileSize) {
  if (!contentRange) return false;
  std::string_view value = *contentRange;
  constexpr std::string_view kUnit = "bytes ";
  if (value.substr(0, kUnit.size()) != kUnit) return false;
  value.remove_prefix(kUnit.size());
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  // With the slash known to lie after the dash, the length taken for the last offset cannot wrap
  // below zero.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  const std::optional<int64_t> first = ByteOffset(value.substr(0, dash));
  const std::optional<int64_t> last = ByteOffset(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first || *first != start) return false;
  const std::string_view total = value.substr(slash + 1);
  if (total == "*") return true;
  const std::optional<int64_t> size = ByteOffset(total);
  // Offsets count from zero, so the total must exceed the last one: "bytes 100-199/1000" fits
  // start 100 and size 1000.
  return size && *size > *last && *size == fileSize;
}

UnicodeString AppendTimestampAt(const UnicodeString& url, int64_t secondsSinceEpoch) {
  const UnicodeString separator = url.find(u'?') == UnicodeString::npos ? u"?" : u"&";
  return url + separator + u"timestamp=" + rtl::Utf8ToUtf16(std::to_string(secondsSinceEpoch));
}

UnicodeString AppendTimestamp(const UnicodeString& url) {
  return AppendTimestampAt(url, static_cast<int64_t>(std::time(nullptr)));
}

float BarFraction(float value, float maximum) {
  // Written as a negation so that a NaN maximum also gives 0.
  if (!(maximum > 0)) return 0;
  return std::clamp(value / maximum, 0.0f, 1.0f);
}

int32_t DisplayBytes(int64_t bytes) {
  return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max()));
}

PackageCommand ParsePackageCommand(std::u16string_view fileName) {
  if (fileName.empty() || fileName.front() != u':') return PackageCommand::None;
  auto is = [&](std::u16string_view word) {
    // Equal lengths make this a match of the whole word and keep the index inside both texts.
    if (fileName.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
      if (upper(fileName[i]) != upper(word[i])) return false;
    }
    return true;
  };
  if (is(u":Exec")) return PackageCommand::Exec;
  if (is(u":Restore")) return PackageCommand::Restore;
  if (is(u":Delete")) return PackageCommand::Delete;
  if (is(u":Message")) return PackageCommand::Message;
  return PackageCommand::Unknown;
}

}  // namespace logic
