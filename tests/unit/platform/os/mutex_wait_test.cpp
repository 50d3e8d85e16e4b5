// NamedMutex::WaitUntilFree on both systems: another thread stands for the
// other process, since a mutex held by one thread is held against the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "platform/os/single_instance.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

// Each case may start a thread that creates the mutex and holds it while sleeping; the main thread
// then times WaitUntilFree and checks both its answer and how long it took.
TEST(NamedMutexWait, IsFreeOnlyOnceTheHolderLetsGoAndSaysSoAtTheDeadline) {
  os::TempFolder runtime;
  os::TempFolder folder;
  testing_support::SetEnvironment("XDG_RUNTIME_DIR", runtime.path());
  const UnicodeString name = u"VEQ.test.mutex-wait";
  struct Case {
    const char* what;
    int holdMs;  // -1: nobody takes it
    int waitMs;
    bool free;
    // The lower bound is inclusive, the upper exclusive. For the 300 ms wait against a 1500 ms
    // hold, staying under 1400 shows the deadline ended the wait, not the holder.
    int minMs, maxMs;
  };
  for (const Case& c : {Case{"never taken", -1, 3000, true, 0, 1000},
                        Case{"held past the deadline", 1500, 300, false, 290, 1400},
                        Case{"let go before the deadline", 400, 5000, true, 350, 4000}}) {
    SCOPED_TRACE(c.what);
    std::promise<void> taken;
    std::thread holder;
    if (c.holdMs >= 0) {
      holder = std::thread([&] {
        os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
        // Held by this local, so the mutex is let go when the lambda returns.
        std::optional<os::NamedMutex> mutex = os::NamedMutex::Create(name, result, folder.path());
        EXPECT_EQ(result, os::NamedMutex::Result::Created);
        taken.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
      });
      // Without this the wait below could run before the mutex exists and find it free.
      taken.get_future().wait();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os::NamedMutex::WaitUntilFree(name, c.waitMs, folder.path()), c.free);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(tookMs, c.minMs);
    EXPECT_LT(tookMs, c.maxMs);
    // After the missed deadline the holder still sleeps for about 1200 ms, so Create below must
    // come after the join.
    if (holder.joinable()) holder.join();
    // Nothing is left held: the launcher that comes next gets the mutex.
    os::NamedMutex::Result next = os::NamedMutex::Result::Failed;
    EXPECT_TRUE(os::NamedMutex::Create(name, next, folder.path()).has_value());
    EXPECT_EQ(next, os::NamedMutex::Result::Created);
  }
  testing_support::SetEnvironment("XDG_RUNTIME_DIR", std::nullopt);
}

}  // namespace
