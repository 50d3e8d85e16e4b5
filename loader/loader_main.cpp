// VEQ_Loader: starts the launcher again from the loader's own folder. The
// swap of a new launcher from LoadUpdate/ comes with the loader's own work;
// this first form only restarts the launcher after the same two-second wait.
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

extern char** environ;

int main() {
  std::string self(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) {
    std::perror("VEQ_Loader.exe: cannot find its own folder");
    return 1;
  }
  self.resize(static_cast<size_t>(n));
  const std::string launcher = self.substr(0, self.rfind('/') + 1) + "VEQ_KAJ_Launcher.exe";

  // The launcher that started us closes right away; give it time to end.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>(launcher.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "VEQ_Loader.exe: cannot start %s\n", launcher.c_str());
    return 1;
  }
  return 0;
}
