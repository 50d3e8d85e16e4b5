// service/start and service/stop over a published site: TLS from the site's
// own certificate authority, HEAD and byte ranges, the key/value mapping,
// no caching of the answers, and nothing left running after the stop.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_https_server.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::Publish;
using publisher_test::RunResult;
using publisher_test::RunShell;
using publisher_test::WriteTree;
using testing_support::ReadBytes;
using testing_support::ShellQuote;

struct Answer {
  long status = 0;
  std::string headers;
  std::string body;
};

size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Answer Fetch(const std::string& url, const std::string& authority, bool head = false, const char* range = nullptr) {
  Answer answer;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, authority.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(curl);
  return answer;
}

std::string LineValue(const std::string& output, const std::string& key) {
  const size_t at = output.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  return output.substr(start, output.find('\n', start) - start);
}

std::string Script(const char* name) { return ShellQuote(std::string(VEQ_SOURCE_DIR) + "/service/" + name); }

TEST(ServiceScripts, ServeAPublishedSiteAndStopByPid) {
  TempFolder work;
  const std::string site = work.path() + "site";
  const int port = testing_support::UnusedLoopbackPort();
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(Publish({"init", site, "--base-url", base}).status, 0);
  WriteTree(work.path() + "game/", {{"a.bin", std::string(5000, 'a')}});
  ASSERT_EQ(Publish({"full", work.path() + "game", "--version", "1.0.0", "--site", site}).status, 0);
  const RunResult verify = Publish({"verify", site});
  ASSERT_EQ(verify.status, 0) << verify.output;
  fs::create_directories(site + "/.staging-test");
  publisher_test::WriteTree(site + "/.staging-test/", {{"x", "in progress"}});

  const RunResult start = RunShell(Script("start") + " " + ShellQuote(site));
  ASSERT_EQ(start.status, 0) << start.output;
  EXPECT_EQ(LineValue(start.output, "base URL: "), base);  // the port the site was published for
  const std::string authority = LineValue(start.output, "certificate authority: ");
  EXPECT_EQ(authority, site + ".service/ca/ca.pem");
  const int pid = std::stoi(LineValue(start.output, "pid: "));
  ASSERT_GT(pid, 0);

  const Answer versionInfo = Fetch(base + "/api/get-version-info-prod", authority);
  EXPECT_EQ(versionInfo.status, 200);
  EXPECT_EQ(versionInfo.body, ReadBytes(site + "/api/get-version-info-prod"));
  EXPECT_NE(versionInfo.headers.find("Cache-Control: no-store"), std::string::npos) << versionInfo.headers;

  const Answer kv = Fetch(base + "/api/get-kv?k=dire_command", authority);
  EXPECT_EQ(kv.body, ReadBytes(site + "/api/kv/dire_command"));
  EXPECT_NE(kv.headers.find("Cache-Control: no-store"), std::string::npos);
  for (const char* key : {"../get-version-info-prod", "..%2fget-server-list", "a.b", ""})
    EXPECT_EQ(Fetch(base + "/api/get-kv?k=" + key, authority).status, 400) << key;
  EXPECT_EQ(Fetch(base + "/.staging-test/x", authority).status, 404);
  EXPECT_EQ(Fetch(base + "/../site.service/ca/ca.key", authority).status, 404);

  const std::string part = "/full/10000/VEQ_Full_10000.000";
  const Answer head = Fetch(base + part, authority, true);
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.headers.find("Content-Length: 5000"), std::string::npos) << head.headers;
  EXPECT_TRUE(head.body.empty());
  const Answer probe = Fetch(base + part + "?timestamp=1700000000", authority, false, "0-1");
  EXPECT_EQ(probe.status, 206);
  EXPECT_EQ(probe.body, "aa");
  const Answer tail = Fetch(base + part, authority, false, "4990-5000");  // one past the end, as the launcher asks
  EXPECT_EQ(tail.status, 206);
  EXPECT_NE(tail.headers.find("Content-Range: bytes 4990-4999/5000"), std::string::npos) << tail.headers;

  const RunResult again = RunShell(Script("start") + " " + ShellQuote(site));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("already served"), std::string::npos) << again.output;

  const std::string caBefore = ReadBytes(authority);
  ASSERT_EQ(RunShell(Script("stop") + " " + ShellQuote(site)).status, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "nginx is still running";
  EXPECT_FALSE(fs::exists(site + ".service/run/nginx.pid"));
  EXPECT_EQ(Fetch(base + "/api/get-version-info-prod", authority).status, 0);

  // A second start keeps the certificate authority that players already trust.
  const RunResult restart = RunShell(Script("start") + " " + ShellQuote(site) + " --port " +
                                     std::to_string(testing_support::UnusedLoopbackPort()));
  ASSERT_EQ(restart.status, 0) << restart.output;
  EXPECT_EQ(ReadBytes(authority), caBefore);
  const std::string otherBase = LineValue(restart.output, "base URL: ");
  EXPECT_NE(otherBase, base);
  EXPECT_EQ(Fetch(otherBase + "/api/get-kv?k=dire_command", authority).status, 200);
  EXPECT_EQ(RunShell(Script("stop") + " " + ShellQuote(site)).status, 0);
  EXPECT_NE(::kill(std::stoi(LineValue(restart.output, "pid: ")), 0), 0);
}

TEST(ServiceScripts, ServeWithTheOperatorsCertificate) {
  const testing_support::TestCertificates& certificates = testing_support::GetTestCertificates();
  TempFolder work;
  const std::string site = work.path() + "site";
  ASSERT_EQ(Publish({"init", site, "--base-url", "https://localhost:443"}).status, 0);
  const std::string port = std::to_string(testing_support::UnusedLoopbackPort());
  const RunResult start = RunShell(Script("start") + " " + ShellQuote(site) + " --port " + port + " --cert " +
                                   ShellQuote(certificates.loopback.cert) + " --key " +
                                   ShellQuote(certificates.loopback.key));
  ASSERT_EQ(start.status, 0) << start.output;
  EXPECT_EQ(LineValue(start.output, "certificate: "), certificates.loopback.cert);
  EXPECT_FALSE(fs::exists(site + ".service/ca"));  // no authority of its own was made
  EXPECT_EQ(Fetch("https://127.0.0.1:" + port + "/api/get-kv?k=dire_command", certificates.authority).body,
            ReadBytes(site + "/api/kv/dire_command"));
  EXPECT_EQ(RunShell(Script("stop") + " " + ShellQuote(site)).status, 0);
  EXPECT_NE(::kill(std::stoi(LineValue(start.output, "pid: ")), 0), 0);
}

TEST(ServiceScripts, RefuseBadArguments) {
  TempFolder work;
  EXPECT_EQ(RunShell(Script("start") + " " + ShellQuote(work.path() + "missing")).status, 2);
  EXPECT_EQ(RunShell(Script("start") + " " + ShellQuote(work.path()) + " --port x").status, 2);
  EXPECT_EQ(RunShell(Script("start") + " " + ShellQuote(work.path()) + " --cert only.pem").status, 2);
  EXPECT_EQ(RunShell(Script("stop")).status, 2);
}

}  // namespace
