#pragma once
// The named mutex that keeps a second launcher from starting: an exclusive
// flock on a file named after the mutex (and, when scoped, after the real
// path of a folder) in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// folder of the user's own in /tmp). The kernel releases it when the process
// ends, however it ends.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/rtl/strings.h"

namespace os {

class NamedMutex {
 public:
  enum class Result { Created, AlreadyExists, Failed };
  // Creates (takes) the mutex; `result` says whether another process holds it.
  // With `scopeFolder` the mutex is one per folder: two launcher folders of
  // one player do not block each other, while any path to the same folder
  // (a link, a relative name) finds the same mutex.
  static std::optional<NamedMutex> Create(const UnicodeString& name, Result& result,
                                          const std::string& scopeFolder = std::string());

  // Waits up to `timeoutMs` until nobody holds the mutex `name` (in
  // `scopeFolder`, as Create names it): the process that held it let go or
  // ended. True when it is free; false when it is still held at the deadline
  // or cannot be looked at. Takes nothing: a Create afterwards may succeed.
  static bool WaitUntilFree(const UnicodeString& name, int timeoutMs, const std::string& scopeFolder = std::string());

  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // The file that stands for `name` (in `scopeFolder`); empty when there is
  // no safe folder for it. On Windows the name of the system's mutex.
  static std::string LockPath(const UnicodeString& name, const std::string& scopeFolder = std::string());

 private:
  explicit NamedMutex(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows
};

}  // namespace os
