/*
 * Puts a real Varnish between a client and an NginxService, all on loopback ports. The constructor
 * writes the configurations into a temporary folder, starts varnishd, then one nginx that serves
 * as both the TLS front and the way back to the service, and tries again with new ports when
 * either fails to come up. Each of the two gets a watcher shell blocked on a pipe, and closing
 * that pipe runs its stop command. The destructor stops nginx first, then Varnish, and reaps
 * varnishd itself because it is a direct child, while nginx runs as a daemon.
 */
#include "tests/support/cached_service.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/file_helpers.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_https_server.h"

namespace testing_support {
namespace {

// Looks in fixed folders instead of PATH, which often lacks the sbin folders for ordinary users.
// The first executable match wins; an empty string means not found.
std::string Locate(const char* program) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
    const std::string path = std::string(folder) + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// True once a TCP connection to the loopback port is accepted. Nothing is sent, so it tells
// nothing about TLS or HTTP behind the port.
bool Answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Polls 200 times at 25 ms, about 5 s in all. With a positive pid it also gives up as soon as that
// child has ended, collecting it on the way; -1 is for a process that is not a child of this one
// and so cannot be waited for.
bool WaitUntilAnswers(int port, int pid) {
  for (int i = 0; i < 200; ++i) {
    if (Answers(port)) return true;
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

pid_t Spawn(const std::vector<std::string>& args, int stdinFd, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) {
    // The copy made by dup2 does not carry close-on-exec, so the child keeps its standard input
    // while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order added, so standard output must already point at the log when
  // standard error is made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // argv[0] is used as a path, with no search of PATH. The error comes back as the return value,
  // not through errno.
  const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// A shell that runs `command` once the pipe's write end (this process's)
// closes: in the destructor, or when the test process dies.
pid_t StartWatcher(const std::string& command, const std::string& log, int& writeEnd) {
  int fds[2];
  // Without O_CLOEXEC the watcher and later children would inherit the write end, and the read
  // would not see end of file when this process closes its own.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe for a watcher failed");
  // Nothing is ever written to the pipe: read fails at end of file, and the semicolon lets the
  // command run all the same.
  const pid_t pid = Spawn({"/bin/sh", "-c", "read -r _; " + command}, fds[0], log);
  ::close(fds[0]);
  writeEnd = fds[1];
  return pid;
}

// Closing the pipe sets off the command, so it must come before the wait, which lasts until the
// shell has ended. The watcher becomes -1, which makes a second call do nothing.
void StopWatcher(int& pipe, int& watcher) {
  if (watcher < 0) return;
  ::close(pipe);
  while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
  }
  watcher = -1;
}

std::string BridgeConfiguration(const std::string& run, int frontPort, int varnishPort, int backPort,
                                int servicePort) {
  const TestCertificates& certificates = GetTestCertificates();
  // Shared by both directions. HTTP/1.1 with an empty Connection header lets nginx reuse the
  // upstream keepalive connections, and with buffering off the bytes pass on as they arrive.
  const std::string proxy =
      "            proxy_http_version 1.1;\n"
      "            proxy_set_header Connection \"\";\n"
      "            proxy_buffering off;\n"
      "            proxy_read_timeout 60s;\n";
  // Paths are joined straight onto run, which must therefore end in a slash. With daemon on, the
  // started process exits once the daemon is set up, and the constructor waits for that exit.
  return "worker_processes 1;\n"
         "daemon on;\n"
         "pid " + run + "nginx.pid;\n"
         "error_log " + run + "error.log warn;\n"
         "events { worker_connections 512; }\n"
         "http {\n"
         "    access_log " + run + "bridge-access.log;\n"
         "    client_body_temp_path " + run + "temp/body;\n"
         "    proxy_temp_path " + run + "temp/proxy;\n"
         "    fastcgi_temp_path " + run + "temp/fastcgi;\n"
         "    uwsgi_temp_path " + run + "temp/uwsgi;\n"
         "    scgi_temp_path " + run + "temp/scgi;\n"
         "    upstream cache { server 127.0.0.1:" + std::to_string(varnishPort) + "; keepalive 16; }\n"
         "    upstream service { server 127.0.0.1:" + std::to_string(servicePort) + "; keepalive 16; }\n"
         "    server {\n"
         "        listen 127.0.0.1:" + std::to_string(frontPort) + " ssl;\n"
         "        ssl_certificate " + certificates.loopback.cert + ";\n"
         "        ssl_certificate_key " + certificates.loopback.key + ";\n"
         "        location / {\n"
         "            proxy_pass http://cache;\n" + proxy +
         "        }\n"
         "    }\n"
         "    server {\n"
         "        listen 127.0.0.1:" + std::to_string(backPort) + ";\n"
         "        location / {\n"
         "            proxy_pass https://service;\n"
         "            proxy_ssl_session_reuse on;\n" + proxy +
         "        }\n"
         "    }\n"
         "}\n";
}

// A release's files are the same whatever query the launcher adds to them
// (a timestamp on every download): kept under their path alone, as a CDN
// told to ignore query strings keeps them. Everything else follows the
// service's Cache-Control by Varnish's own rules.
std::string CacheRules(int backPort) {
  // For example /full/a.bin?t=5 becomes /full/a.bin, while /other?t=5 keeps its query. The routine
  // does not return an action, so Varnish's built-in vcl_recv still runs after it.
  return "vcl 4.1;\n"
         "backend bridge { .host = \"127.0.0.1\"; .port = \"" + std::to_string(backPort) + "\"; }\n"
         "sub vcl_recv {\n"
         "    if (req.url ~ \"^/(full|updates|promo)/\") {\n"
         "        set req.url = regsub(req.url, \"\\?.*$\", \"\");\n"
         "    }\n"
         "}\n";
}

}  // namespace

bool VarnishInstalled() { return !Locate("varnishd").empty(); }

CachedService::CachedService(const std::string& siteDir) {
  const std::string varnishd = Locate("varnishd");
  const std::string nginx = Locate("nginx");
  if (varnishd.empty() || nginx.empty()) throw std::runtime_error("varnishd or nginx is not installed");
  service_ = std::make_unique<NginxService>(siteDir);
  run_ = std::make_unique<os::TempFolder>();
  const std::string run = run_->path();
  // nginx creates the last folder of each temp path itself, but not the parent they share.
  std::filesystem::create_directories(run + "temp");
  const std::string log = run + "processes.log";

  std::string lastError;
  // varnishPid_ doubles as the mark of success: it stays set only when both Varnish and the bridge
  // answer.
  for (int attempt = 0; attempt < 5 && varnishPid_ < 0; ++attempt) {
    const int varnishPort = UnusedLoopbackPort();
    const int backPort = UnusedLoopbackPort();
    frontPort_ = UnusedLoopbackPort();
    // The ports are picked one at a time, so two may coincide; such a pick uses up an attempt.
    if (varnishPort == backPort || backPort == frontPort_ || varnishPort == frontPort_) continue;
    WriteBytes(run + "cache.vcl", CacheRules(backPort));
    WriteBytes(run + "bridge.conf", BridgeConfiguration(run, frontPort_, varnishPort, backPort, service_->Port()));
    // -F keeps varnishd in the foreground: its pid is this child's. No
    // management port (-T none) and no jail: it runs as this user.
    const pid_t varnish = Spawn({varnishd, "-F", "-j", "none", "-T", "none", "-a",
                                 "127.0.0.1:" + std::to_string(varnishPort), "-f", run + "cache.vcl", "-n",
                                 run + "varnish", "-s", "malloc,256m"},
                                -1, log);
    if (!WaitUntilAnswers(varnishPort, varnish)) {
      ::kill(varnish, SIGKILL);
      ::waitpid(varnish, nullptr, 0);
      lastError = "varnishd did not answer: " + ReadBytes(log);
      continue;
    }
    varnishPid_ = varnish;
    varnishWatcher_ = StartWatcher("kill -TERM " + std::to_string(varnish), log, varnishPipe_);
    const pid_t started = Spawn({nginx, "-p", run, "-e", run + "error.log", "-c", run + "bridge.conf"}, -1, log);
    int status = 0;
    ::waitpid(started, &status, 0);
    // The process just waited for was only the launcher of the daemon, so its status shows whether
    // the start worked, and the port is polled without a pid.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !WaitUntilAnswers(frontPort_, -1)) {
      lastError = "the bridge nginx did not start: " + ReadBytes(log);
      // The watcher has to send TERM before varnishd is waited for, or the wait would not end. The
      // pid then goes back to -1 so that the next attempt can run.
      StopWatcher(varnishPipe_, varnishWatcher_);
      ::waitpid(varnishPid_, nullptr, 0);
      varnishPid_ = -1;
      continue;
    }
    bridgeWatcher_ = StartWatcher(
        "exec " + ShellQuote(std::string(VEQ_SOURCE_DIR) + "/service/stop-service.sh") + " " + ShellQuote(run), log,
        bridgePipe_);
  }
  if (varnishPid_ < 0) throw std::runtime_error(lastError);
}

// The members go after this body, so the temporary folder outlives the processes that use it.
CachedService::~CachedService() {
  StopWatcher(bridgePipe_, bridgeWatcher_);
  StopWatcher(varnishPipe_, varnishWatcher_);
  if (varnishPid_ > 0) {
    // The watcher sent TERM; the child is ours to reap.
    bool reaped = false;
    // The watcher ends once it has sent the signal, so varnishd may still be shutting down; it
    // gets about 5 s before SIGKILL.
    for (int i = 0; i < 200 && !reaped; ++i) {
      reaped = ::waitpid(varnishPid_, nullptr, WNOHANG) == varnishPid_;
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!reaped) {
      ::kill(varnishPid_, SIGKILL);
      ::waitpid(varnishPid_, nullptr, 0);
    }
  }
}

std::string CachedService::Origin() const { return "https://127.0.0.1:" + std::to_string(frontPort_); }

}  // namespace testing_support
