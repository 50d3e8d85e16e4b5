#pragma once
// The update service behind a shared cache, for tests: the launcher speaks
// TLS to a front nginx, which hands the requests in plain HTTP to Varnish;
// Varnish fetches what it lacks through a second nginx that speaks TLS to
// the service itself (NginxService, the service's own configuration), so
// the cache sees the headers the service sends. Every process is stopped by
// the destructor, and by a watcher when the test process dies.
#include <memory>
#include <string>

#include "platform/os/temp_folder.h"
#include "tests/support/nginx_service.h"

namespace testing_support {

// False when varnishd is not installed (./run setup installs it).
bool VarnishInstalled();

class CachedService {
 public:
  // Throws std::runtime_error when a part does not start.
  explicit CachedService(const std::string& siteDir);
  ~CachedService();
  CachedService(const CachedService&) = delete;
  CachedService& operator=(const CachedService&) = delete;

  std::string Origin() const;  // the front: "https://127.0.0.1:PORT"
  std::string Url(const std::string& target) const { return Origin() + target; }
  const NginxService& Service() const { return *service_; }
  int VarnishPid() const { return varnishPid_; }

 private:
  std::unique_ptr<NginxService> service_;
  std::unique_ptr<os::TempFolder> run_;
  int frontPort_ = 0;
  int varnishPid_ = -1;
  int varnishWatcher_ = -1;
  int varnishPipe_ = -1;
  int bridgeWatcher_ = -1;
  int bridgePipe_ = -1;
};

}  // namespace testing_support
