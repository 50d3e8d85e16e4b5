#include "platform/rtl/thread.h"

#include <chrono>
#include <future>

#include "platform/ui/application.h"

namespace rtl {

uint32_t GetTickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void TThread::Synchronize(const std::function<void()>& work) {
  if (Application == nullptr || Application->Loop().OnLoopThread()) {
    work();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  Application->Loop().Post([&work, done] {
    work();
    done->set_value();
  });
  finished.wait();
}

std::unique_ptr<TThread> TThread::CreateAnonymousThread(std::function<void()> work) {
  auto thread = std::make_unique<TThread>(std::move(work));
  thread->Start();
  return thread;
}

TThread::TThread(std::function<void()> work) : work_(std::move(work)) {}

TThread::~TThread() { WaitFor(); }

void TThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    work_();
    finished_ = true;
  });
}

void TThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace rtl
