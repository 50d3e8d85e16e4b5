#pragma once
// The procedure objects that carry a window method and its argument values
// to another thread: TThread::Synchronize runs them on the main thread,
// TThread::CreateAnonymousThread runs one as a thread's body. Each is a
// small value that std::function holds (and shares among its copies).
#include <memory>
#include <tuple>
#include <utility>

class TForm2;

template <typename... Args>
class TMyMethodProcedure {
 public:
  using Method = void (TForm2::*)(Args...);
  TMyMethodProcedure(TForm2* form, Method method, Args... args)
      : call_(std::make_shared<Call>(Call{form, method, std::tuple<Args...>(std::move(args)...)})) {}

  void operator()() const {
    std::apply([this](const Args&... args) { (call_->form->*call_->method)(args...); }, call_->args);
  }

 private:
  struct Call {
    TForm2* form;
    Method method;
    std::tuple<Args...> args;
  };
  std::shared_ptr<const Call> call_;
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
