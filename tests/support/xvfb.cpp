/*
 * Forks a child that becomes the X server and reads the display number it reports through a pipe,
 * so the caller gets either a number or -1.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace testing_support {

int StartXvfb(const std::string& fbDir, pid_t& pid) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    // The write end stays open across exec; the server is told its descriptor number.
    const std::string fd = std::to_string(fds[1]);
    std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-dpi", "96",
                                     "-br", "-nolisten", "tcp", "-noreset"};
    if (!fbDir.empty()) argv.insert(argv.end(), {"-fbdir", fbDir.c_str()});
    argv.push_back(nullptr);
    ::execvp("Xvfb", const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Each byte may take ten seconds; a pipe closed early, as after a failed exec, leaves the number
  // empty.
  while (::poll(&p, 1, 10000) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  return number.empty() ? -1 : std::atoi(number.c_str());
}

}  // namespace testing_support
