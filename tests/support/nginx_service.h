#pragma once
// The update service for tests: nginx (through service/start-service.sh)
// over a site folder, with TLS from the test certificate authority, on a
// free loopback port. Creating one makes the process trust the test
// authority (see test_certificates.h); the destructor stops nginx, and so
// does the death of the test process.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/temp_folder.h"

namespace testing_support {

// Started by root, nginx serves through workers of an unprivileged user:
// lets others enter `siteDir` and the folders above it up to the temporary
// folder, which the tests make private (mkdtemp). Nothing for other users.
void LetServiceWorkersIn(const std::string& siteDir);

class NginxService {
 public:
  // Throws std::runtime_error when nginx does not start.
  explicit NginxService(const std::string& siteDir);
  ~NginxService();
  NginxService(const NginxService&) = delete;
  NginxService& operator=(const NginxService&) = delete;

  int Port() const { return port_; }
  std::string Origin() const;                        // "https://127.0.0.1:PORT"
  std::string Url(const std::string& target) const;  // Origin() + target
  const std::string& RunDir() const { return run_->path(); }
  // Body bytes sent in answer to GETs of `path` (with any query), from the
  // access log, once the requests so far have reached it (the log is
  // written in blocks, at most a second late).
  int64_t BodyBytesSent(const std::string& path) const;
  int Pid() const { return pid_; }

 private:
  std::unique_ptr<os::TempFolder> run_;
  int port_ = 0;
  int pid_ = 0;
  int watcher_ = -1;      // stops nginx once watcherPipe_ closes
  int watcherPipe_ = -1;
};

}  // namespace testing_support
