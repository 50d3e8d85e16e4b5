#pragma once
// Helpers for the publisher's end-to-end tests: running the built tool and
// scripts, game folders, and a stand-in for the launcher's installation that
// applies a site's lists to a folder the way the launcher's steps do.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "tests/support/nginx_service.h"

namespace publisher_test {

struct RunResult {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs a shell command line; `status` is its exit status.
RunResult RunShell(const std::string& command);
// Runs veq-publish with the arguments (each quoted for the shell).
RunResult Publish(const std::vector<std::string>& args);

// An HTTPS answer fetched with libcurl, trusting only `authority`.
struct Answer {
  long status = 0;  // 0 when nothing answered
  std::string headers;
  std::string body;
};
Answer Fetch(const std::string& url, const std::string& authority, bool head = false, const char* range = nullptr);

// `size` bytes that look random and differ with `seed`.
std::string Bytes(size_t size, unsigned seed);

// Writes files below `root`: relative path -> contents.
void WriteTree(const std::string& root, const std::map<std::string, std::string>& files);
// Every file below `root`: relative path -> contents.
std::map<std::string, std::string> ReadTree(const std::string& root);

// The names of the files whose bytes differ, or that only one side has.
std::set<std::string> Differences(const std::map<std::string, std::string>& a,
                                  const std::map<std::string, std::string>& b);

// The files of launcher folder `dir` that installations wrote: every file but
// the launcher's own (`launcherFiles`, which must be unchanged unless named in
// `replaced`; gtest fails otherwise) and what the launcher writes for itself.
std::map<std::string, std::string> InstalledGameFiles(const std::string& dir,
                                                      const std::map<std::string, std::string>& launcherFiles,
                                                      const std::map<std::string, std::string>& replaced = {});

// A site of its own served by nginx on loopback, folders of releases to
// publish into it, and launchers installed to read it.
class PublishedSiteTest : public ::testing::Test {
 protected:
  PublishedSiteTest();

  std::string Site() const { return site_.path() + "site"; }
  // Writes release `index` into a folder of its own; returns the folder.
  std::string Release(size_t index, const std::map<std::string, std::string>& files);
  // Runs veq-publish; fails the test when it fails.
  void Run(const std::vector<std::string>& args);
  // The launcher's programs and pictures in `dir`, with an api_url.txt
  // that names this site's service.
  void InstallLauncher(const std::string& dir) const;

  os::TempFolder site_;
  os::TempFolder releases_;
  os::TempFolder runtime_;  // XDG_RUNTIME_DIR of the launchers
  std::unique_ptr<testing_support::NginxService> service_;
};

// Installs what a site offers into `launcherDir` as the launcher's steps do:
// the full package when nothing is installed, then every newer update in
// version order. Each list's downloads are copied from the site, :Delete,
// :Restore and :Exec run in the launcher folder, the downloads and the list
// are deleted, and Version.txt is written. A new launcher waiting in
// LoadUpdate/ is left there. Returns the versions installed; fails the
// test (gtest) on anything the launcher would refuse.
std::vector<int32_t> InstallFromSite(const std::string& site, const std::string& baseUrl,
                                     const std::string& launcherDir);

}  // namespace publisher_test
