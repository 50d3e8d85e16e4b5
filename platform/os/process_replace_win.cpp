#include "platform/os/process_replace.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "platform/os/handles_win.h"
#include "platform/os/process_start.h"
#include "platform/os/wide_win.h"

namespace os {

bool RunningProgramsCanBeReplaced() { return false; }

std::string ExecutableDir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw std::runtime_error("cannot find the program's own folder");
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::string narrow = win::ForwardSlashes(win::Narrow(path));
  return narrow.substr(0, narrow.rfind('/') + 1);
}

bool ReplaceProcess(const AnsiPath& program, const std::vector<std::string>& args, std::string* error) {
  return ReplaceProcess(ToNative(program), args, error);
}

// Windows cannot load another program into a process: this one gives up
// its mutexes (the new launcher takes them), starts the new one with its
// standard handles, waits for it and ends with its exit status, so the
// caller still waits for one process and gets one status.
bool ReplaceProcess(const NativePath& program, const std::vector<std::string>& args, std::string* error) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  StartOptions options;
  options.group = ProcessGroup::Inherit;
  win::CloseHeldMutexes();
  int code = 0;
  std::optional<ChildProcess> child = ChildProcess::Start(program, args, options, &code);
  if (!child) {
    if (error != nullptr) *error = "cannot start " + program.str() + ": " + std::strerror(code);
    return false;
  }
  const std::optional<int> status = child->Wait(ChildProcess::kNoTimeLimit);
  ::ExitProcess(static_cast<UINT>(status.value_or(1)));
}

}  // namespace os
