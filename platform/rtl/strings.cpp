/*
 * Converts between UTF-8 and UTF-16 and parses integers leniently. Neither conversion fails: input
 * it cannot decode becomes U+FFFD and the loop moves on. The two number functions share one
 * template, which clamps to the type's limits and reports that through an optional flag.
 */
#include "platform/rtl/strings.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace rtl {

UnicodeString Utf8ToUtf16(std::string_view text) {
  UnicodeString out;
  // UTF-16 never needs more units than UTF-8 has bytes, so this is an upper bound.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead >> 5) == 0x6) {
      len = 2;
      cp = lead & 0x1F;
    } else if ((lead >> 4) == 0xE) {
      len = 3;
      cp = lead & 0x0F;
    } else if ((lead >> 3) == 0x1E) {
      len = 4;
      cp = lead & 0x07;
    } else {
      len = 1;
    }
    if (len > 1) {
      if (i + len > text.size()) {
        cp = 0xFFFD;
        len = text.size() - i;
      } else {
        for (size_t k = 1; k < len; ++k) {
          const auto c = static_cast<unsigned char>(text[i + k]);
          if ((c >> 6) != 0x2) {
            cp = 0xFFFD;
            // The offending byte is not consumed but read again as a lead: E2 41 42 gives U+FFFD,
            // "A", "B".
            len = k;
            break;
          }
          cp = (cp << 6) | (c & 0x3F);
        }
      }
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // Above U+FFFF a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its top ten bits
      // give D83D, its low ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      // A four-byte form can carry values beyond the Unicode limit, which must not be cut down to
      // 16 bits.
      out.push_back(cp > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
      // increment skips the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {
// Skips leading space, takes one optional sign and stops at the first non-digit: " 12abc" gives
// 12, and text without digits gives 0.
template <typename T>
T ParseLoose(std::string_view text, bool* outOfRange) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The magnitude is kept in unsigned arithmetic and stops at the largest
  // one the sign allows (one more below zero than above).
  using U = std::make_unsigned_t<T>;
  const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1u : 0u);
  U magnitude = 0;
  bool clamped = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    const auto digit = static_cast<U>(text[i] - '0');
    // Testing before multiplying avoids wrap-around. For 32 bits, at 214748364 a next digit 7
    // still fits, while 8 lowers the bound to 214748363 and clamps. Once clamped, further digits
    // change nothing.
    if (clamped || magnitude > (limit - digit) / 10u) {
      clamped = true;
      magnitude = limit;
    } else {
      magnitude = static_cast<U>(magnitude * 10u + digit);
    }
    ++i;
  }
  // Written on success too, so the caller need not preset it; a number exactly at a limit is not
  // out of range.
  if (outOfRange != nullptr) *outOfRange = clamped;
  if (!negative) return static_cast<T>(magnitude);
  // The lowest value has no positive counterpart in T, so it cannot be reached by negating.
  if (magnitude == limit) return std::numeric_limits<T>::min();
  return static_cast<T>(-static_cast<T>(magnitude));
}
}  // namespace

int StrToIntLoose(std::string_view text, bool* outOfRange) { return ParseLoose<int32_t>(text, outOfRange); }
long long StrToInt64Loose(std::string_view text, bool* outOfRange) {
  return ParseLoose<int64_t>(text, outOfRange);
}

}  // namespace rtl
