// The update service as nginx serves a site folder, and the static-content
// contract that nginx and the in-process test server both keep (HEAD, byte
// ranges), so that tests on either see the same answers.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/logic/remote/http_get_text.h"
#include "platform/net/http_client.h"
#include "platform/os/temp_folder.h"
#include "platform/rtl/strings.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_service.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_https_server.h"
#include "tests/support/wait.h"

namespace {

using os::TempFolder;
using testing_support::NginxService;
using testing_support::TestHttpsServer;
using testing_support::WriteBytes;

std::string GetUtf8(const std::string& url) {
  return rtl::Utf16ToUtf8(logic::HttpGetText(rtl::Utf8ToUtf16(url), u"GET", u""));
}

class UpdateService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = std::make_unique<TempFolder>();
    std::filesystem::create_directories(site->path() + "api/kv");
    WriteBytes(site->path() + "api/kv/dire_command", "maintain=0\r\nluancher_web=https://www.example.com/");
    WriteBytes(site->path() + "api/kv/" + std::string(64, 'K'), "long name");
    WriteBytes(site->path() + "api/get-version-info-prod", "prod version info\r\n");
    WriteBytes(site->path() + "api/get-server-list-prod", "prod server list\r\n");
    WriteBytes(site->path() + "api/get-version-info", "test version info\r\n");
    WriteBytes(site->path() + "api/get-server-list", "test server list\r\n");
    WriteBytes(site->path() + "api/x", "outside the key folder");
    service = std::make_unique<NginxService>(site->path());
  }
  static void TearDownTestSuite() {
    service.reset();
    site.reset();
  }
  static std::unique_ptr<TempFolder> site;
  static std::unique_ptr<NginxService> service;
};
std::unique_ptr<TempFolder> UpdateService::site;
std::unique_ptr<NginxService> UpdateService::service;

TEST_F(UpdateService, AnswersFromTheSiteFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/api/get-kv?k=dire_command", "maintain=0\r\nluancher_web=https://www.example.com/"},
      {"/api/get-kv?k=" + std::string(64, 'K'), "long name"},
      {"/api/get-version-info-prod", "prod version info\r\n"},
      {"/api/get-server-list-prod", "prod server list\r\n"},
      {"/api/get-version-info", "test version info\r\n"},
      {"/api/get-server-list", "test server list\r\n"},
      {"/api/get-kv?k=full_install_inst", "Error: HTTP status 404"},
      {"/no/such/file", "Error: HTTP status 404"},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(GetUtf8(service->Url(target)), expected) << target;
}

TEST_F(UpdateService, KeyNamesAreOnlyLettersDigitsAndUnderscores) {
  for (const std::string& key : std::vector<std::string>{"../x", "..%2fx", "%2e%2e%2fx", "%2E%2E/x", "..%5cx", "kv/../x", "a.b", "",
                                 std::string(65, 'K')}) {
    EXPECT_EQ(GetUtf8(service->Url("/api/get-kv?k=" + key)), "Error: HTTP status 400") << key;
  }
  // The file those names aim at is there: only the name test keeps it out.
  EXPECT_EQ(GetUtf8(service->Url("/api/x")), "outside the key folder");
}

// ---- the static-content contract

net::HttpResponse Fetch(const std::string& url, const std::string& range, bool head) {
  net::HttpRequest request;
  request.url = url;
  if (!range.empty()) request.headers.push_back("Range: bytes=" + range);
  const net::HttpResponse f =
      head ? net::DefaultHttpClient().Head(request) : net::DefaultHttpClient().GetToMemory(request, 1 << 20);
  EXPECT_TRUE(f.Ok()) << url << ": " << f.detail;
  return f;
}

void CheckStaticContract(const std::string& url, const std::string& content) {
  const std::string size = std::to_string(content.size());
  const std::string last = std::to_string(content.size() - 1);
  struct Case {
    std::string range;
    long status;
    std::string body;
    std::string contentRange;
  };
  const std::vector<Case> cases = {
      {"", 200, content, ""},
      {"0-1", 206, content.substr(0, 2), "bytes 0-1/" + size},
      // One past the last byte, as the download worker asks: cut to the end.
      {"0-" + size, 206, content, "bytes 0-" + last + "/" + size},
      {"10-", 206, content.substr(10), "bytes 10-" + last + "/" + size},
      {"-5", 206, content.substr(content.size() - 5), "bytes " + std::to_string(content.size() - 5) + "-" + last +
                                                           "/" + size},
      {size + "-", 416, "", "bytes */" + size},
  };
  for (const Case& c : cases) {
    const net::HttpResponse f = Fetch(url, c.range, false);
    EXPECT_EQ(f.status, c.status) << url << " range " << c.range;
    // (The body of a 416 is the server's own error page.)
    if (c.status != 416) {
      EXPECT_TRUE(f.body == c.body) << url << " range " << c.range << ": " << f.body.size() << " bytes";
    }
    EXPECT_EQ(f.Header("Content-Range").value_or(""), c.contentRange) << url << " range " << c.range;
    if (c.status == 206) {
      EXPECT_EQ(f.Header("Content-Length").value_or(""), std::to_string(c.body.size())) << url << " range " << c.range;
    }
  }
  const net::HttpResponse head = Fetch(url, "", true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length").value_or(""), size);
  EXPECT_EQ(head.Header("Accept-Ranges").value_or(""), "bytes");
}

std::string Pattern(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(static_cast<char>('a' + (i * 7) % 26));
  return s;
}

TEST_F(UpdateService, StaticFilesWithHeadAndRanges) {
  const std::string content = Pattern(300000);
  WriteBytes(site->path() + "pack.bin", content);
  CheckStaticContract(service->Url("/pack.bin"), content);
}

TEST(TestServer, StaticAnswersKeepTheSameContract) {
  TestHttpsServer server;
  TempFolder dir;
  const std::string content = Pattern(300000);
  WriteBytes(dir.path() + "pack.bin", content);
  server.ServeBytes("/bytes.bin", content);
  server.ServeFile("/file.bin", dir.path() + "pack.bin");
  CheckStaticContract(server.Url("/bytes.bin"), content);
  CheckStaticContract(server.Url("/file.bin"), content);
}

// A test process that dies without running its destructors (a crash, the
// time limit's kill) must not leave its nginx behind.
TEST(NginxServiceLifetime, NginxStopsWhenTheTestProcessDies) {
  // The child must write where this process looks, so it is a plain fork.
  // An nginx left running keeps the death test's pipe open, so without the
  // watcher this test waits for the time limit instead of passing.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Made here, so the dying child does not leave a certificate folder of its own.
  testing_support::GetTestCertificates();
  TempFolder site;
  TempFolder record;
  const std::string recordFile = record.path() + "service";
  EXPECT_EXIT(
      {
        NginxService service(site.path());
        WriteBytes(recordFile, std::to_string(service.Pid()) + "\n" + service.RunDir());
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const std::string written = testing_support::ReadBytes(recordFile);
  const size_t newline = written.find('\n');
  ASSERT_NE(newline, std::string::npos) << "the dying test wrote no record";
  const pid_t nginx = std::stoi(written.substr(0, newline));
  ASSERT_GT(nginx, 0);
  EXPECT_TRUE(testing_support::WaitFor([&] { return ::kill(nginx, 0) != 0; }, 10000))
      << "nginx " << nginx << " outlived the process that started it";
  std::filesystem::remove_all(written.substr(newline + 1));
}

}  // namespace
