/*
 * Starts a helper program with this process's environment and open output, then blocks until it
 * ends and turns its wait status into one number.
 */
#include "tools/publisher/run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/publisher/publish_error.h"

extern char** environ;

namespace publisher {

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // Borrows the strings' own buffers, so `program` and `arguments` must stay unchanged until the
  // spawn returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Returns the error number itself rather than setting errno.
  const int failed = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (failed != 0) throw PublishError("cannot run " + program + ": " + std::strerror(failed) +
                                      " (./run setup installs rclone)");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw PublishError("lost " + program + ": " + std::strerror(errno));
  }
  // A child ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace publisher
