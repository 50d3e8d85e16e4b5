#pragma once
// The procedure objects that carry a method and its argument values to
// another thread: TThread::Synchronize runs them on the main thread,
// TThread::CreateAnonymousThread runs one as a thread's body. Each is a
// small value that std::function holds (and shares among its copies); the
// object whose method it calls must outlive it.
#include <functional>
#include <memory>
#include <utility>

template <typename... Args>
class TMyMethodProcedure {
 public:
  template <typename Target>
  TMyMethodProcedure(Target* target, void (Target::*method)(Args...), Args... args)
      : call_(std::make_shared<const std::function<void()>>(
            [target, method, ... values = std::move(args)] { (target->*method)(values...); })) {}

  void operator()() const { (*call_)(); }

 private:
  std::shared_ptr<const std::function<void()>> call_;
};

// A method without arguments, run through Synchronize.
using TMySyncProcedure = TMyMethodProcedure<>;
template <typename A>
using TMySyncProcedure1 = TMyMethodProcedure<A>;
template <typename A, typename B>
using TMySyncProcedure2 = TMyMethodProcedure<A, B>;
template <typename A, typename B, typename C, typename D>
using TMySyncProcedure4 = TMyMethodProcedure<A, B, C, D>;
// The body of the download routine's thread.
using TMyAnonymousProcedure = TMyMethodProcedure<>;
