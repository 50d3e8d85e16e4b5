/*
 * Checks how a file's address is moved to its mirrors and how a speed limit turns bytes into
 * waiting time. The limiter's Charge is given the time as an argument, so those checks need no
 * sleeping and give exact figures; Take is tried with a cancel already set.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/logic/download/mirrors.h"
#include "launcher/logic/download/speed_limit.h"

namespace {

TEST(Mirrors, AFilesPathAndQueryBelowEachBaseInTurn) {
  struct Case {
    const char* base;
    const char* url;
    const char* mirrored;
  };
  // The scheme, host and port come from the base, the path and query from the file's address.
  // Slashes at the joint shrink to one, and an address without a path still gets one.
  for (const Case& c : {Case{"https://b.example/game", "https://a.example/full/x.exe?timestamp=1",
                             "https://b.example/game/full/x.exe?timestamp=1"},
                        {"https://b.example/game/", "https://a.example/full/x.exe", "https://b.example/game/full/x.exe"},
                        {"https://b.example", "https://a.example:8443/a/b", "https://b.example/a/b"},
                        {"https://b.example/", "https://a.example?x=1", "https://b.example/?x=1"},
                        {"https://b.example//", "https://a.example", "https://b.example/"}}) {
    EXPECT_EQ(logic::MirrorUrl(c.base, c.url), c.mirrored) << c.base << " " << c.url;
  }
  const std::vector<std::string> mirrors{"https://m1/", "https://m2/"};
  EXPECT_EQ(logic::TryAddresses("https://o/f", mirrors, 0),
            (std::vector<std::string>{"https://o/f", "https://m1/f", "https://m2/f"}));
  // The try number picks the starting address modulo the count: 4 % 3 is 1, so the first mirror
  // leads and the original comes last.
  EXPECT_EQ(logic::TryAddresses("https://o/f", mirrors, 4),
            (std::vector<std::string>{"https://m1/f", "https://m2/f", "https://o/f"}));
  EXPECT_EQ(logic::TryAddresses("https://o/f", {}, 3), std::vector<std::string>{"https://o/f"});
}

TEST(SpeedLimiter, TakersWaitUntilTheirBytesAreDueAndIdleTimeBanksOnlyTheBurst) {
  using namespace std::chrono;
  // 8000 kilobits are 8000000 bits, or 1000000 bytes.
  EXPECT_EQ(logic::LimitBytesPerSecond(8000), 1'000'000);
  logic::SpeedLimiter limiter(1'000'000);
  const auto t0 = logic::SpeedLimiter::Clock::now();
  // The first 100 ms of bytes pass at once, then each byte waits its turn,
  // whichever thread takes it.
  EXPECT_EQ(limiter.Charge(100'000, t0), nanoseconds(0));
  EXPECT_EQ(duration_cast<milliseconds>(limiter.Charge(250'000, t0)), milliseconds(250));
  // Of the 250 ms owed, 100 have passed and 150 remain; the new 250000 bytes add 250 more, which
  // makes 400.
  EXPECT_EQ(duration_cast<milliseconds>(limiter.Charge(250'000, t0 + milliseconds(100))), milliseconds(400));
  // An hour without bytes banks 100 ms of them, no more.
  const auto later = t0 + hours(1);
  EXPECT_EQ(limiter.Charge(100'000, later), nanoseconds(0));
  EXPECT_EQ(duration_cast<milliseconds>(limiter.Charge(50'000, later)), milliseconds(50));
  // Blocks arrive evenly at any limit.
  EXPECT_EQ(logic::SpeedLimiter(1000).ReceiveBufferBytes(), 16 * 1024);
  // The buffer holds a twentieth of a second of bytes, here 4000000 / 20, kept between 16 KiB and
  // 512 KiB.
  EXPECT_EQ(logic::SpeedLimiter(4'000'000).ReceiveBufferBytes(), 200'000);
  EXPECT_EQ(logic::SpeedLimiter(100'000'000).ReceiveBufferBytes(), 512 * 1024);
  // A cancel ends the wait.
  std::atomic<bool> cancel{true};
  // At one byte per second this request would take over eleven days, so a quick return can only
  // come from the cancel.
  logic::SpeedLimiter slow(1);
  const auto before = steady_clock::now();
  EXPECT_FALSE(slow.Take(1'000'000, cancel));
  EXPECT_LT(steady_clock::now() - before, milliseconds(100));
}

}  // namespace
