// Numbers read from files and service answers: the C runtime's loose reading,
// but a number past the type's range stops at the bound instead of wrapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/rtl/strings.h"

namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

// One text with the value and the out-of-range flag expected for each width, as a number can fit
// 64 bits and still be too large for 32.
struct NumberCase {
  const char* text;
  int64_t as64;
  bool outOfRange64;
  int32_t as32;
  bool outOfRange32;
};

TEST(LooseNumbers, ReadAsTheRuntimeDoesAndSaturateAtTheBounds) {
  // The bounds themselves are in range and only the next number is flagged: 2147483647 passes,
  // 2147483648 stops at 2147483647. Text without leading digits gives 0 and no flag, so the flag
  // does not tell a missing number from a real 0. Size is judged by value, not by length, as the
  // last row with its many zeros shows.
  const NumberCase cases[] = {
      {"", 0, false, 0, false},
      {"  \t42abc", 42, false, 42, false},
      {"-17", -17, false, -17, false},
      {"+5", 5, false, 5, false},
      {"x12", 0, false, 0, false},
      {"2147483647", 2147483647, false, kMax32, false},
      {"2147483648", 2147483648LL, false, kMax32, true},
      {"-2147483648", -2147483648LL, false, kMin32, false},
      {"-2147483649", -2147483649LL, false, kMin32, true},
      {"4294977503", 4294977503LL, false, kMax32, true},  // would wrap to 10207
      {"9223372036854775807", kMax64, false, kMax32, true},
      {"9223372036854775808", kMax64, true, kMax32, true},  // would wrap to INT64_MIN
      {"-9223372036854775808", kMin64, false, kMin32, true},
      {"-9223372036854775809", kMin64, true, kMin32, true},
      {"99999999999999999999999999 bytes", kMax64, true, kMax32, true},
      {"000000000000000000000000007", 7, false, 7, false},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to the opposite of what is expected, so the function has to write the flag in both
    // cases, not only on overflow.
    bool outOfRange = !c.outOfRange64;
    EXPECT_EQ(rtl::StrToInt64Loose(c.text, &outOfRange), c.as64);
    EXPECT_EQ(outOfRange, c.outOfRange64);
    outOfRange = !c.outOfRange32;
    EXPECT_EQ(rtl::StrToIntLoose(c.text, &outOfRange), c.as32);
    EXPECT_EQ(outOfRange, c.outOfRange32);
    // The flag is optional; the value stops at the bound just the same without it.
    EXPECT_EQ(rtl::StrToIntLoose(c.text), c.as32);
  }
}

}  // namespace
