// Threads and the main loop: what a worker sees when the loop's closure
// fails or the loop goes away, and handles that are let go.
#include "platform/rtl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/backend.h"

namespace {

using namespace std::chrono_literals;

// Pumps the loop until `done` holds or two seconds passed.
template <typename Pred>
bool PumpUntil(ui::TApplication& app, Pred done) {
  // A limit on real time, so a worker that never finishes fails the test instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (!done() && std::chrono::steady_clock::now() < end) {
    // Calls that workers hand to Synchronize run here, on the test's thread; without pumping,
    // those workers would stay blocked.
    app.ProcessMessages();
    std::this_thread::sleep_for(1ms);
  }
  // Asked once more, so a condition that came true during the last pause still counts.
  return done();
}

TEST(Thread, AnExceptionInASynchronizedCallReachesTheWaitingWorker) {
  ui::TApplication app(std::make_unique<ui::ManualClock>());
  std::atomic<bool> caught{false};
  std::string what;
  auto worker = rtl::TThread::CreateAnonymousThread([&] {
    try {
      // The closure throws on the loop's thread. The exception is carried back and thrown again
      // out of Synchronize with its type kept, which is why the typed catch below works.
      rtl::TThread::Synchronize([] { throw std::runtime_error("no such file"); });
    } catch (const std::runtime_error& e) {
      what = e.what();
      caught = true;
    }
  });
  ASSERT_TRUE(PumpUntil(app, [&] { return worker->Finished(); }));
  EXPECT_TRUE(caught);
  EXPECT_EQ(what, "no such file");
}

TEST(Thread, ADroppedAnonymousHandleNeitherJoinsNorBlocksTheLoop) {
  ui::TApplication app(std::make_unique<ui::ManualClock>());
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
  {
    // The handle goes at once, while the worker still wants the loop twice.
    rtl::TThread::CreateAnonymousThread([&] {
      // Gives the discarded handle time to go before the worker first asks for the loop.
      std::this_thread::sleep_for(20ms);
      rtl::TThread::Synchronize([&] { ++calls; });
      rtl::TThread::Synchronize([&] { ++calls; });
      done = true;
    });
  }
  EXPECT_TRUE(PumpUntil(app, [&] { return done.load(); }));
  // Synchronize returns only after its closure has run, so both calls are counted by the time done
  // is set.
  EXPECT_EQ(calls, 2);
  // The worker uses local variables of this test, so it has to be over before they go.
  EXPECT_TRUE(rtl::WaitForAllThreads(2000));
}

TEST(Thread, AWorkerWaitingForALoopThatGoesAwayIsReleased) {
  std::atomic<bool> stopped{false};
  // Declared outside the block so that the handle outlives the application and can still be waited
  // for.
  std::shared_ptr<rtl::TThread> worker;
  {
    ui::TApplication app(std::make_unique<ui::ManualClock>());
    worker = rtl::TThread::CreateAnonymousThread([&] {
      try {
        // No one runs this closure. When the application ends, the blocked call leaves with
        // LoopStopped instead of waiting for ever.
        rtl::TThread::Synchronize([] {});
      } catch (const rtl::LoopStopped&) {
        stopped = true;
      }
    });
    // Let the call reach the queue, then end the application without
    // running it.
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(worker->WaitFor(2000));
  EXPECT_TRUE(stopped);
}

TEST(Thread, WaitForAllThreadsRunsTheCallsOfBlockedWorkers) {
  ui::TApplication app(std::make_unique<ui::ManualClock>());
  std::atomic<bool> ran{false};
  // The test never pumps the loop itself, so WaitForAllThreads has to run queued calls while it
  // waits. Otherwise the worker would wait for this thread and this thread for the worker.
  rtl::TThread::CreateAnonymousThread([&] { rtl::TThread::Synchronize([&] { ran = true; }); });
  EXPECT_TRUE(rtl::WaitForAllThreads(2000));
  EXPECT_TRUE(ran);
  EXPECT_EQ(rtl::RunningThreadCount(), 0);
}

TEST(Thread, ASuspendedThreadRunsOnlyWhenStartedAndItsDestructorWaits) {
  std::atomic<bool> ran{false};
  {
    // A thread built directly does not run until Start, unlike one from CreateAnonymousThread,
    // which needs no such call.
    rtl::TThread thread([&] {
      std::this_thread::sleep_for(30ms);
      ran = true;
    });
    EXPECT_FALSE(thread.Started());
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(ran);
    thread.Start();
  }
  // Set after a 30 ms sleep and read right after the block, so it holds only if the destructor
  // waited for the thread.
  EXPECT_TRUE(ran);
}

TEST(Thread, WhatEscapesAThreadIsShownByTheLoop) {
  ui::TApplication app(std::make_unique<ui::ManualClock>());
  std::string shown;
  app.Loop().OnException = [&](const std::exception& e) { shown = e.what(); };
  // Nothing in the thread catches this. The exception is kept with the thread object for
  // FatalException and also handed to the loop, whose handler gets it when messages are processed.
  auto worker = rtl::TThread::CreateAnonymousThread([] { throw std::runtime_error("disk full"); });
  ASSERT_TRUE(worker->WaitFor(2000));
  EXPECT_TRUE(worker->FatalException() != nullptr);
  EXPECT_TRUE(PumpUntil(app, [&] { return !shown.empty(); }));
  EXPECT_EQ(shown, "disk full");
}

// A window backend that counts how often the loop asks it for input.
class CountingWindowBackend : public ui::Backend {
 public:
  explicit CountingWindowBackend(std::atomic<int>& polls) : polls_(polls) {}
  ui::MessageBoxResult ShowMessageBox(ui::MessageBoxKind, const UnicodeString&, const UnicodeString&) override {
    return ui::MessageBoxResult::Ok;
  }
  ui::ScreenMetrics Screen() const override { return {}; }
  void Report(std::string_view, const UnicodeString&) override {}
  void ConsoleLine(const UnicodeString&) override {}
  void OpenAddress(const std::string&) override {}
  void WaitForEvents(int timeoutMs) override {
    // Only a wait of zero counts, which is a look for input that does not block; a longer wait
    // would stall ProcessMessages.
    if (timeoutMs == 0) ++polls_;
  }
  void Wake() override {}
  bool IsHeadless() const override { return false; }

 private:
  std::atomic<int>& polls_;
};

TEST(EventLoop, ProcessMessagesTakesTheWindowsInput) {
  std::atomic<int> polls{0};
  // The backend keeps a reference to the counter, so the counter is declared first and the backend
  // is taken out again before the test ends.
  ui::SetBackend(std::make_unique<CountingWindowBackend>(polls));
  {
    ui::TApplication app(std::make_unique<ui::ManualClock>());
    app.ProcessMessages();
    app.ProcessMessages();
  }
  ui::SetBackend(nullptr);
  // One look for input per ProcessMessages call, and none from creating or ending the application.
  EXPECT_EQ(polls, 2);
}

}  // namespace
