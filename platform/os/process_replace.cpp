#include "platform/os/process_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "platform/os/text_file.h"

namespace os {

namespace {

// Marks every descriptor above standard error close-on-exec; kernels before
// 5.11 lack the one call for it, so the open descriptors are walked instead.
void CloseOthersOnExec() {
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return;
  const int own = ::dirfd(fds);
  while (dirent* entry = ::readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  ::closedir(fds);
}

}  // namespace

bool RunningProgramsCanBeReplaced() { return true; }

std::string ExecutableDir() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) throw std::runtime_error("cannot find the program's own folder");
  path.resize(static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

bool ReplaceProcess(const AnsiPath& program, const std::vector<std::string>& args, std::string* error) {
  return ReplaceProcess(ToNative(program), args, error);
}

bool ReplaceProcess(const NativePath& program, const std::vector<std::string>& args, std::string* error) {
  const std::string& path = program.str();
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Lines still buffered would be lost with the old program's memory.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Whatever the old program had open (sockets, the single-instance lock, log
  // files) must not live on in the new one.
  CloseOthersOnExec();
  ::execv(path.c_str(), argv.data());
  if (error != nullptr) *error = "cannot start " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace os
