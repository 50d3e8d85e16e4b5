#include "tests/support/nginx_service.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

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
  return ::pclose(pipe) == 0;
}

}  // namespace

NginxService::NginxService(const std::string& siteDir) {
  const TestCertificates& certificates = GetTestCertificates();
  run_ = std::make_unique<TempDir>();
  std::string lastOutput;
  // Another process may take the free port before nginx binds it; try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = UnusedLoopbackPort();
    const std::string command = ShellQuote(ServiceScript("start-service.sh")) + " " + ShellQuote(siteDir) + " " +
                                std::to_string(port) + " " + ShellQuote(certificates.loopback.cert) + " " +
                                ShellQuote(certificates.loopback.key) + " " + ShellQuote(run_->path()) + " 2>" +
                                ShellQuote(run_->path() + "start.log");
    std::string output;
    if (Capture(command, output)) {
      port_ = port;
      pid_ = std::atoi(output.c_str());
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
  const std::string command = ShellQuote(ServiceScript("stop-service.sh")) + " " + ShellQuote(run_->path());
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "stop-service.sh failed for %s\n", run_->path().c_str());
}

std::string NginxService::Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string NginxService::Url(const std::string& target) const { return Origin() + target; }

}  // namespace testing_support
