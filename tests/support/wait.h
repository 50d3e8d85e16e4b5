#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Polls `done` until it holds or `timeoutMs` passed; true when it held.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace testing_support
