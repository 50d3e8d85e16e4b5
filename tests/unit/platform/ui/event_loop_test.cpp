/*
 * Checks the event loop, its timers and the threads that hand work to it. Most timer tests use a
 * manual clock, where Advance moves the time and runs what falls due, so ticks can be compared to
 * the millisecond. Two others run the application on a steady clock and compare real time with
 * processor time. In the thread tests a closure given to Synchronize runs on the loop's thread,
 * which has to be running the loop if the caller is another thread.
 */
#include "platform/ui/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/rtl/thread.h"
#include "platform/ui/application.h"

namespace {

TEST(EventLoop, TimersFireAtTheirOwnDeadlinesTickByTick) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  ui::TTimer slow(loop), fast(loop);
  std::vector<std::string> order;
  slow.SetInterval(1000);
  fast.SetInterval(300);
  // Notes the clock's time as the handler sees it, which has to be the timer's own deadline and
  // not the end of the whole Advance.
  slow.OnTimer = [&] { order.push_back("slow@" + std::to_string(loop.GetClock().NowMs())); };
  fast.OnTimer = [&] { order.push_back("fast@" + std::to_string(loop.GetClock().NowMs())); };
  slow.SetEnabled(true);
  fast.SetEnabled(true);
  loop.Advance(999);
  EXPECT_EQ(order, (std::vector<std::string>{"fast@300", "fast@600", "fast@900"}));
  loop.Advance(1);
  EXPECT_EQ(order.back(), "slow@1000");
  fast.SetEnabled(false);
  loop.Advance(5000);
  // Three fast ticks, the slow one at 1000 and five more make 9; a fast timer still running would
  // add to that.
  EXPECT_EQ(order.size(), 9u);  // slow at 2000..6000
}

TEST(EventLoop, EnablingStartsAFreshIntervalAndDisablingInsideTheHandlerStops) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  // Neither timer sets an interval, so the times below rest on the default of 1000 ms: the first
  // fires at 1000 and the second, enabled there, at 2000.
  ui::TTimer once(loop), later(loop);
  int onceCount = 0, laterCount = 0;
  once.OnTimer = [&] {
    ++onceCount;
    once.SetEnabled(false);
    later.SetEnabled(true);  // first tick one full interval from now
  };
  later.OnTimer = [&] { ++laterCount; };
  once.SetEnabled(true);
  loop.Advance(1000);
  EXPECT_EQ(onceCount, 1);
  EXPECT_EQ(laterCount, 0);
  loop.Advance(999);
  EXPECT_EQ(laterCount, 0);
  loop.Advance(1);
  EXPECT_EQ(laterCount, 1);
  loop.Advance(10000);
  EXPECT_EQ(onceCount, 1);
}

TEST(EventLoop, ATimerDestroyedByAnotherHandlerIsNotFired) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  auto victim = std::make_unique<ui::TTimer>(loop);
  ui::TTimer killer(loop);
  int victimTicks = 0;
  victim->OnTimer = [&] { ++victimTicks; };
  // Runs at 500, before the victim's first deadline at 1000. The later ticks reset an empty
  // pointer, which does nothing.
  killer.OnTimer = [&] { victim.reset(); };
  killer.SetInterval(500);
  killer.SetEnabled(true);
  victim->SetEnabled(true);
  loop.Advance(3000);
  EXPECT_EQ(victimTicks, 0);
}

TEST(Thread, SynchronizeRunsOnTheLoopThreadAndWaits) {
  ui::TApplication app(std::make_unique<ui::SteadyClock>());
  std::atomic<bool> ranOnLoop{false};
  // A plain int is enough: the worker reads it only after Synchronize has returned, and so after
  // the loop's thread has written it.
  int value = 0;
  auto worker = rtl::TThread::CreateAnonymousThread([&] {
    rtl::TThread::Synchronize([&] {
      ranOnLoop = app.Loop().OnLoopThread();
      value = 42;
    });
    // Synchronize returned: the closure has run.
    EXPECT_EQ(value, 42);
    // Posted, so that Terminate runs on the loop's thread; without it Run below would not return.
    app.Loop().Post([&] { app.Terminate(); });
  });
  app.Run();
  worker->WaitFor();
  EXPECT_TRUE(ranOnLoop);
  EXPECT_TRUE(worker->Finished());
}

TEST(Thread, SynchronizeOnTheMainThreadRunsAtOnce) {
  ui::TApplication app(std::make_unique<ui::ManualClock>());
  bool ran = false;
  // Run is never called here, so a closure that was merely queued would leave ran false or the
  // call waiting for itself.
  rtl::TThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

struct RunTimes {
  double wallMs = 0;
  double cpuMs = 0;
};

// Runs the loop on a steady clock of `speed` until a timer of `intervalMs`
// has fired four times.
RunTimes RunFourTicks(uint64_t speed, int intervalMs) {
  ui::TApplication app(std::make_unique<ui::SteadyClock>(speed));
  ui::TTimer timer(app.Loop());
  int ticks = 0;
  timer.SetInterval(intervalMs);
  timer.OnTimer = [&] {
    if (++ticks == 4) app.Terminate();
  };
  timer.SetEnabled(true);
  const auto start = std::clock();
  const auto wallStart = std::chrono::steady_clock::now();
  app.Run();
  RunTimes times;
  times.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
  times.cpuMs = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  return times;
}

TEST(EventLoop, RunSleepsUntilTheNextDeadline) {
  const RunTimes times = RunFourTicks(1, 50);
  // Four ticks of 50 ms make 200 ms; 10 ms are left for rounding.
  EXPECT_GE(times.wallMs, 190);
  EXPECT_LT(times.cpuMs, times.wallMs / 4) << "the loop must not spin while it waits";
}

TEST(EventLoop, AFasterSteadyClockShortensTheRealWaitsAlike) {
  // Four seconds of the clock's time: 200 ms of real time.
  const RunTimes times = RunFourTicks(20, 1000);
  // 4 × 1000 / 20 = 200 ms. The upper limit is less than one interval at normal speed, so waits
  // that ignored the speed would fail it.
  EXPECT_GE(times.wallMs, 190);
  EXPECT_LT(times.wallMs, 1000);
  EXPECT_LT(times.cpuMs, times.wallMs / 4) << "the loop must not spin while it waits";
}

}  // namespace

namespace {

TEST(EventLoop, AnExceptionFromAHandlerGoesToTheApplicationDisplayAndTheLoopGoesOn) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  std::vector<std::string> shown;
  loop.OnException = [&](const std::exception& e) { shown.push_back(e.what()); };
  ui::TTimer timer(loop);
  int ticks = 0;
  timer.OnTimer = [&] {
    if (++ticks == 1) throw std::runtime_error("picture missing");
  };
  timer.SetEnabled(true);
  loop.Post([] { throw std::runtime_error("posted failure"); });
  loop.Advance(3000);
  // Ticks at 1000, 2000 and 3000: the throw in the first neither stops the timer nor ends Advance.
  // The posted closure comes before the first deadline, hence the order of the messages.
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(shown, (std::vector<std::string>{"posted failure", "picture missing"}));
}

}  // namespace
