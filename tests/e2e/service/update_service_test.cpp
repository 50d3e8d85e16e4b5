// The update service as nginx serves a site folder, and the static-content
// contract that nginx and the in-process test server both keep (HEAD, byte
// ranges), so that tests on either see the same answers.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/logic/remote/http_get_text.h"
#include "platform/net/http_client.h"
#include "platform/os/temp_folder.h"
#include "platform/rtl/strings.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_service.h"
#include "tests/support/range_load.h"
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

// A publish replaces its answers through side files whose names begin with
// '.', in api/ as elsewhere; links in the site never lead out of it.
TEST_F(UpdateService, DotNamesAndLinksAreNeverServed) {
  WriteBytes(site->path() + "api/.get-version-info-prod.~Ab12Cd", "half written");
  WriteBytes(site->path() + "api/kv/.dire_command.~Ab12Cd", "half written");
  std::filesystem::create_directories(site->path() + ".staging-x");
  WriteBytes(site->path() + ".staging-x/pack.bin", "in progress");
  TempFolder outside;
  WriteBytes(outside.path() + "secret.txt", "outside the site");
  std::filesystem::create_symlink(outside.path() + "secret.txt", site->path() + "api/linked");
  std::filesystem::create_symlink(outside.path(), site->path() + "linked-folder");
  std::filesystem::create_symlink(outside.path() + "secret.txt", site->path() + "api/kv/linked");
  for (const std::string target : {"/api/.get-version-info-prod.~Ab12Cd", "/api/kv/.dire_command.~Ab12Cd",
                                   "/.staging-x/pack.bin", "/api/linked", "/linked-folder/secret.txt",
                                   "/api/get-kv?k=linked"}) {
    const std::string answer = GetUtf8(service->Url(target));
    EXPECT_TRUE(answer == "Error: HTTP status 404" || answer == "Error: HTTP status 403") << target << ": " << answer;
  }
}

// ---- TLS

// The outcome of one TLS 1.2 handshake with the service offering `ciphers`
// only: the suite agreed on, or empty when the server refused, and whether
// the server handed out a session ticket.
struct Handshake {
  std::string cipher;
  bool ticket = false;
};

Handshake Tls12Handshake(int port, const char* ciphers) {
  Handshake result;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_set_cipher_list(context, ciphers), 1) << ciphers;
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    if (SSL_connect(ssl) == 1) {
      result.cipher = SSL_get_cipher_name(ssl);
      result.ticket = SSL_SESSION_has_ticket(SSL_get0_session(ssl)) == 1;
    }
    ERR_clear_error();
    SSL_free(ssl);
  } else {
    ADD_FAILURE() << "cannot connect to port " << port;
  }
  ::close(fd);
  SSL_CTX_free(context);
  return result;
}

TEST_F(UpdateService, Tls12TakesForwardSecretAeadSuitesOnlyAndHandsOutNoTickets) {
  struct Case {
    const char* offered;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"ECDHE-ECDSA-AES256-GCM-SHA384", true},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {"ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA", false},  // CBC
      {"ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384", false},
      {"AES128-GCM-SHA256:AES256-SHA", false},  // no forward secrecy
  };
  for (const Case& c : cases) {
    const Handshake handshake = Tls12Handshake(service->Port(), c.offered);
    if (c.accepted) {
      EXPECT_EQ(handshake.cipher, c.offered);
      EXPECT_FALSE(handshake.ticket) << c.offered;
    } else {
      EXPECT_EQ(handshake.cipher, "") << c.offered;
    }
  }
}

// Started by root, nginx keeps only its master as root.
// The user ids ("Uid:" of /proc/PID/status) of the service's workers, one
// text per worker.
std::vector<std::string> WorkerUserIds(int master) {
  std::vector<std::string> workers;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line, parent, uids;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) parent = line.substr(5);
      if (line.rfind("Uid:", 0) == 0) uids = line.substr(4);
    }
    if (!parent.empty() && std::stoi(parent) == master) workers.push_back(uids);
  }
  return workers;
}

bool AnyIdIsRoot(const std::string& uids) {
  std::istringstream ids(uids);
  for (int id = -1; ids >> id;) {
    if (id == 0) return true;
  }
  return false;
}

// The master writes its pid file before it forks the workers, and each worker
// gives up root only once it is scheduled: on a busy machine a reading taken
// at once sees workers still on their way. Reads until `settled` holds of the
// workers, or for at most five seconds, and returns the last reading.
template <typename Settled>
std::vector<std::string> SettledWorkerUserIds(int master, Settled settled) {
  std::vector<std::string> workers;
  testing_support::WaitFor([&] {
    workers = WorkerUserIds(master);
    return settled(workers);
  });
  return workers;
}

TEST_F(UpdateService, WorkersDoNotRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "a service started by another user runs as that user";
  const std::vector<std::string> workers = SettledWorkerUserIds(service->Pid(), [](const auto& found) {
    return !found.empty() && std::none_of(found.begin(), found.end(), AnyIdIsRoot);
  });
  for (const std::string& uids : workers) {
    std::istringstream ids(uids);
    for (int id = -1; ids >> id;) EXPECT_NE(id, 0) << "a worker runs as root: " << uids;
  }
  EXPECT_GE(workers.size(), 1u);
}

// TLS costs a core per busy connection: a machine's cores serve players
// side by side, and a player's parallel parts are not held to one core.
TEST_F(UpdateService, ServesOnEveryCore) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t wanted = std::min<size_t>(cores, 4);
  const auto workers =
      SettledWorkerUserIds(service->Pid(), [wanted](const auto& found) { return found.size() >= wanted; });
  EXPECT_GE(workers.size(), wanted);
}

// Many players at once: a few hundred connections open together, each
// asking for a range of the same package, and every answer holds exactly
// the bytes asked for.
TEST_F(UpdateService, ManyPlayersAtOnceGetTheirRanges) {
  std::string content(8 << 20, '\0');
  std::mt19937_64 random(7);
  for (char& c : content) c = static_cast<char>(random());
  WriteBytes(site->path() + "crowd.bin", content);
  testing_support::RangeLoad load;
  load.url = service->Url("/crowd.bin");
  load.content = content;
  load.connections = 400;
  load.requests = 800;
  load.maxRange = 256 << 10;
  const testing_support::RangeLoadResult result = testing_support::RunRangeLoad(load);
  EXPECT_EQ(result.requests, load.requests);
  EXPECT_EQ(result.failures, 0) << "first: " << result.firstFailure;
  std::printf("%d range requests on %d connections at once: %.0f requests/s, %d failed\n", result.requests,
              load.connections, result.RequestsPerSecond(), result.failures);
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
