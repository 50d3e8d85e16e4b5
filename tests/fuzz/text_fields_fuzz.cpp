// The field splitter, trimmer, line splitter and number reader under every
// text reader. Each is checked against a plain restatement of its rule:
// field n is the n-th piece between separators (the last one when there are
// fewer), empty when a piece up to it reaches the limit; trimming removes
// exactly the ASCII white space at both ends; the lines put together again
// give the text; numbers stop at the type's bounds instead of wrapping.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "launcher/logic/core/text_fields.h"
#include "platform/rtl/strings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// One more piece than there are separators, so even empty text gives one empty piece and callers
// may take size() - 1 without underflow. Neighbouring separators keep the empty piece between
// them: "a,,b" gives "a", "" and "b".
std::vector<std::string> Pieces(std::string_view text, char separator) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

void CheckSplitField(std::string_view text, char separator, int n, int maxLen) {
  const std::vector<std::string> pieces = Pieces(text, separator);
  // An n past the end falls back to the last piece: "a,b" with n = 5 gives index 1, "b".
  const size_t wanted = std::min(static_cast<size_t>(n), pieces.size() - 1);
  bool expectTooLong = false;
  // Pieces before the wanted one count as well. With maxLen 3, "abcd,x" is too long for n = 1
  // although "x" would fit. A piece of exactly maxLen is too long already, so the longest accepted
  // has maxLen - 1 characters.
  for (size_t i = 0; i <= wanted; ++i) {
    if (pieces[i].size() >= static_cast<size_t>(maxLen)) expectTooLong = true;
  }
  bool tooLong = false;
  const std::string field = logic::SplitField(text, separator, n, maxLen, &tooLong);
  FUZZ_CHECK(tooLong == expectTooLong);
  FUZZ_CHECK(field == (expectTooLong ? std::string() : pieces[wanted]));
}

bool IsAsciiSpace(char c) {
  // isspace is undefined for a negative char, and the bound of 128 keeps the locale from adding
  // further white space.
  const auto u = static_cast<unsigned char>(c);
  return u < 128 && std::isspace(u);
}

void CheckTrim(std::string_view text) {
  const std::string trimmed = logic::TrimSpaces(text);
  FUZZ_CHECK(text.find(trimmed) != std::string_view::npos);
  if (!trimmed.empty()) FUZZ_CHECK(!IsAsciiSpace(trimmed.front()) && !IsAsciiSpace(trimmed.back()));
  size_t begin = 0;
  while (begin < text.size() && IsAsciiSpace(text[begin])) ++begin;
  FUZZ_CHECK(trimmed.empty() || text.substr(begin, trimmed.size()) == trimmed);
  // With the checks above this proves nothing but white space was cut. It also covers an empty
  // result: for "ab" begin stays 0 and the loop fails at 'a', so only blank text may trim to
  // nothing.
  for (size_t i = begin + trimmed.size(); i < text.size(); ++i) FUZZ_CHECK(IsAsciiSpace(text[i]));
}

void CheckLines(std::string_view text) {
  const std::vector<UnicodeString> lines = logic::SplitLines(text);
  UnicodeString joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += u'\r';
    FUZZ_CHECK(lines[i].find(u'\r') == UnicodeString::npos);
    joined += lines[i];
  }
  UnicodeString whole = logic::Widen(text);
  // A final '\r' ends the last line and opens no empty one: "a\r" compares as "a", while "a\r\r"
  // keeps one '\r' between "a" and an empty line.
  if (!whole.empty() && whole.back() == u'\r') whole.pop_back();
  FUZZ_CHECK(joined == whole);
  FUZZ_CHECK(logic::CutAtLineEnd(text).find_first_of("\r\n") == std::string::npos);
}

template <typename T>
void CheckNumber(std::string_view text, T read, bool outOfRange) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // from_chars takes a minus but no plus, so only the minus is carried over. It must be there
    // before parsing, since -2147483648 fits int32_t and 2147483648 does not.
    if (text[i] == '-') number = "-";
    ++i;
  }
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) number.push_back(text[i++]);
  T expected = 0;
  bool expectOutOfRange = false;
  // Without digits the expected value stays 0 and counts as in range.
  if (!number.empty() && number != "-") {
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), expected);
    if (error == std::errc::result_out_of_range) {
      expectOutOfRange = true;
      // from_chars leaves its target untouched on overflow, so the bound is set here: "2147483648"
      // as int32_t expects 2147483647 and the flag.
      expected = number.front() == '-' ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
  }
  FUZZ_CHECK(read == expected);
  FUZZ_CHECK(outOfRange == expectOutOfRange);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const char separator = input.PickValueInArray({',', '=', ':', '\0'});
  const int n = input.ConsumeIntegralInRange<int>(0, 6);
  const int maxLen = input.ConsumeIntegralInRange<int>(1, 1024);
  const std::string text = input.ConsumeRemainingBytesAsString();

  CheckSplitField(text, separator, n, maxLen);
  CheckTrim(text);
  CheckLines(text);
  bool outOfRange = false;
  const int32_t small = rtl::StrToIntLoose(text, &outOfRange);
  CheckNumber<int32_t>(text, small, outOfRange);
  // The flag still holds the 32-bit outcome, so this call has to clear it: "3000000000" overflows
  // above but fits here.
  const int64_t large = rtl::StrToInt64Loose(text, &outOfRange);
  CheckNumber<int64_t>(text, large, outOfRange);
  return 0;
}
