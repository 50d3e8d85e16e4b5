/*
 * Starts programs through process_backend and hands the pid over in a ChildProcess, or gives
 * nullopt when the start failed. A backend result of 0 means started; another value is copied to
 * `error` if the caller passed one, and `error` stays untouched on success. CollectStartedPrograms
 * polls the backend's count of children until none is left or the time is up.
 */
#include "platform/os/process_start.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/os/process_start_backend.h"

// The part of ChildProcess that is the same on every system.

namespace os {

std::optional<ChildProcess> ChildProcess::Start(const NativePath& program, const std::vector<std::string>& args,
                                                const NativePath& workingDir, int* error) {
  StartOptions options;
  options.workingDir = workingDir;
  return Start(program, args, options, error);
}

std::optional<ChildProcess> ChildProcess::Start(const NativePath& program, const std::vector<std::string>& args,
                                                const StartOptions& options, int* error) {
  int pid = 0;
  const int result = process_backend::StartChild(program, args, options, pid);
  if (result != 0) {
    if (error) *error = result;
    return std::nullopt;
  }
  return ChildProcess(pid);
}

std::optional<ChildProcess> ChildProcess::StartElevated(const NativePath& program, const std::vector<std::string>& args,
                                                        const NativePath& workingDir, int* error) {
  int pid = 0;
  const int result = process_backend::StartElevatedChild(program, args, workingDir, pid);
  if (result != 0) {
    if (error) *error = result;
    return std::nullopt;
  }
  return ChildProcess(pid);
}

// The source is left with pid -1, so after a move only one of the two objects holds the child's
// pid.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitStatus_(other.exitStatus_) {}

// Release must run before pid_ is overwritten, and the self-check keeps an object moved onto
// itself from releasing its own child.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    exitStatus_ = other.exitStatus_;
  }
  return *this;
}

// Even a timeout of 0 asks the backend once; the deadline is checked between 10 ms sleeps, so the
// wait can overrun slightly.
size_t CollectStartedPrograms(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t left = process_backend::ChildrenLeft();
    if (left == 0 || std::chrono::steady_clock::now() >= end) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace os
