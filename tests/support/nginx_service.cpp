/*
 * Runs a real nginx for a test through the start and stop scripts and reads its access log to
 * count sent bytes. The constructor opens the site folder to the workers, starts nginx on a free
 * port, then starts a watcher process that waits on a pipe. The destructor does not stop nginx
 * itself: it closes the pipe, and the watcher runs the stop script. The run folder, shared by both
 * scripts and the log reader, has to outlive the watcher.
 */
#include "tests/support/nginx_service.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_https_server.h"

namespace testing_support {
namespace {

std::string ServiceScript(const char* name) { return std::string(VEQ_SOURCE_DIR) + "/service/" + name; }

// Runs a command and collects its standard output; false when it failed.
bool Capture(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // pclose returns the wait status, which is zero only when the command exited with 0.
  return ::pclose(pipe) == 0;
}

// nginx runs as a daemon, so it outlives a test process that crashes or is
// killed by its time limit. A watcher holds the read end of a pipe whose only
// writer is this process: when the write end closes, whether in the
// destructor or because the process died, the watcher stops nginx.
pid_t StartWatcher(const std::string& runDir, int& writeEnd) {
  int fds[2];
  // O_CLOEXEC keeps the write end out of the watcher, which would otherwise hold its own pipe open
  // and never see it end. The copy made on standard input below does not carry the flag, so the
  // read end survives the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe for the nginx watcher failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing is ever written to the pipe, so `read` returns only at its end. `exec` then puts the
  // stop script in the shell's place, which makes the script's exit status the one the destructor
  // collects.
  const std::string script = "read -r _; exec " + ShellQuote(ServiceScript("stop-service.sh")) + " " +
                             ShellQuote(runDir);
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (failed != 0) {
    ::close(fds[1]);
    throw std::runtime_error("the nginx watcher did not start");
  }
  writeEnd = fds[1];
  return pid;
}

}  // namespace

void LetServiceWorkersIn(const std::string& siteDir) {
  // Without root the workers run as the same user as this process and need no extra permission.
  if (::geteuid() != 0) return;
  namespace fs = std::filesystem;
  std::error_code error;
  // Both paths are resolved through symbolic links so that they can be compared. With /tmp as top
  // and /tmp/a/site as siteDir, the loop visits /tmp/a/site and /tmp/a, and ends at /tmp.
  const fs::path top = fs::weakly_canonical(fs::temp_directory_path(error), error);
  for (fs::path folder = fs::weakly_canonical(siteDir, error); !folder.empty() && folder != folder.root_path();
       folder = folder.parent_path()) {
    // The comparison goes by path components, not characters, so /tmp2/site does not count as
    // inside /tmp.
    const auto [end, rest] = std::mismatch(top.begin(), top.end(), folder.begin(), folder.end());
    if (end != top.end() || folder == top) break;  // at or outside the temporary folder
    struct stat st {};
    // Only this user's own folders are changed, and only by the search bit: others may pass
    // through but gain no right to list them.
    if (::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & S_IXOTH) == 0)
      ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IXOTH);
  }
}

NginxService::NginxService(const std::string& siteDir) {
  const TestCertificates& certificates = GetTestCertificates();
  LetServiceWorkersIn(siteDir);
  run_ = std::make_unique<os::TempFolder>();
  std::string lastOutput;
  // Another process may take the free port before nginx binds it; try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = UnusedLoopbackPort();
    // Errors go to start.log, which leaves standard output to the process id parsed below. Each
    // attempt overwrites the log, so the exception carries the latest one that could be read.
    const std::string command = ShellQuote(ServiceScript("start-service.sh")) + " " + ShellQuote(siteDir) + " " +
                                std::to_string(port) + " " + ShellQuote(certificates.loopback.cert) + " " +
                                ShellQuote(certificates.loopback.key) + " " + ShellQuote(run_->path()) + " 2>" +
                                ShellQuote(run_->path() + "start.log");
    std::string output;
    if (Capture(command, output)) {
      port_ = port;
      pid_ = std::atoi(output.c_str());
      watcher_ = StartWatcher(run_->path(), watcherPipe_);
      return;
    }
    try {
      lastOutput = ReadBytes(run_->path() + "start.log");
    } catch (const std::exception&) {
    }
  }
  throw std::runtime_error("nginx did not start: " + lastOutput);
}

NginxService::~NginxService() {
  ::close(watcherPipe_);
  int status = 0;
  // Waiting here keeps the run folder in place until the stop script is done, since run_ is
  // destroyed after this body. A signal may interrupt the wait, hence the retry.
  while (::waitpid(watcher_, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "stop-service.sh failed for %s\n", run_->path().c_str());
  }
}

std::string NginxService::Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string NginxService::Url(const std::string& target) const { return Origin() + target; }

int64_t NginxService::BodyBytesSent(const std::string& path) const {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // "GET PATH HTTP/1.1" STATUS BYTES ...
  std::ifstream log(RunDir() + "access.log");
  int64_t total = 0;
  for (std::string line; std::getline(log, line);) {
    const size_t request = line.find("\"GET " + path);
    if (request == std::string::npos) continue;
    // The 5 skips the quote, GET and the space. The character after the path must end it or begin
    // a query: for /a, "/a?x=1" counts and "/a.zip" does not.
    const char next = line[request + 5 + path.size()];
    if (next != ' ' && next != '?') continue;
    const size_t quote = line.find('"', request + 1);
    long status = 0;
    long long bytes = 0;
    // After the request's closing quote, " 206 1000" adds 1000. The status is parsed only to get
    // past it, so answers of every status count.
    if (quote != std::string::npos && std::sscanf(line.c_str() + quote + 1, " %ld %lld", &status, &bytes) == 2) {
      total += bytes;
    }
  }
  return total;
}

}  // namespace testing_support
