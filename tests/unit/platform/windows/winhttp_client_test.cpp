// The WinHTTP client against the test service (nginx on loopback, its own
// certificate authority): VEQ_TEST_SERVICE_URL names the service, whose
// site holds hello.txt ("hello\n"), big.bin (3,000,000 bytes) and huge.bin
// (a sparse file of 5 GiB + 16 bytes whose last 16 are "the end of huge\n"), and
// SSL_CERT_FILE the authority's certificate, VEQ_TEST_OTHER_CA_FILE one of
// an authority that issued nothing there. Skipped without them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/net/http_client.h"
#include "tests/support/file_helpers.h"

namespace {

std::string Service() {
  const char* url = std::getenv("VEQ_TEST_SERVICE_URL");
  return url != nullptr ? url : "";
}

class WinHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Service().empty() || std::getenv("SSL_CERT_FILE") == nullptr) {
      GTEST_SKIP() << "no test service (VEQ_TEST_SERVICE_URL, SSL_CERT_FILE)";
    }
  }
  net::HttpRequest Request(const std::string& target) {
    net::HttpRequest request;
    request.url = Service() + target;
    request.connectTimeoutMs = 5000;
    request.idleTimeoutMs = 5000;
    return request;
  }
  std::unique_ptr<net::HttpClient> client_ = net::MakeWinHttpClient();
};

TEST_F(WinHttpClientTest, AnAnswerAHeadAndARangeOfTheSameFile) {
  const net::HttpResponse hello = client_->GetToMemory(Request("/hello.txt"), 1000);
  ASSERT_TRUE(hello.Ok()) << hello.detail;
  EXPECT_EQ(hello.status, 200);
  EXPECT_EQ(hello.body, "hello\n");

  const net::HttpResponse head = client_->Head(Request("/big.bin"));
  ASSERT_TRUE(head.Ok()) << head.detail;
  EXPECT_EQ(head.ContentLength(), 3000000);
  EXPECT_EQ(head.bodyBytes, 0);

  const net::HttpResponse whole = client_->GetToMemory(Request("/big.bin"), 4000000);
  ASSERT_TRUE(whole.Ok()) << whole.detail;
  ASSERT_EQ(whole.body.size(), 3000000u);
  net::HttpRequest ranged = Request("/big.bin");
  ranged.headers.push_back("Range: bytes=1000000-1000099");
  std::string part;
  int64_t lastProgress = 0;
  const net::HttpResponse range = client_->GetToSink(
      ranged, [&](const char* data, size_t size) { part.append(data, size); return true; },
      [&](int64_t received, int64_t) { lastProgress = received; });
  ASSERT_TRUE(range.Ok()) << range.detail;
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.Header("Content-Range"), "bytes 1000000-1000099/3000000");
  EXPECT_EQ(part, whole.body.substr(1000000, 100));
  EXPECT_EQ(lastProgress, 100);
}

// A package past 4 GiB: its length, and a range near its end, whose offsets
// need more than 32 bits.
TEST_F(WinHttpClientTest, TheLengthAndARangeOfAFilePastFourGiB) {
  constexpr int64_t kEnd = (int64_t{5} << 30) + 16;
  const net::HttpResponse head = client_->Head(Request("/huge.bin"));
  ASSERT_TRUE(head.Ok()) << head.detail;
  EXPECT_EQ(head.ContentLength(), kEnd);
  net::HttpRequest ranged = Request("/huge.bin");
  ranged.headers.push_back("Range: bytes=" + std::to_string(kEnd - 20) + "-" + std::to_string(kEnd - 1));
  std::string part;
  int64_t lastProgress = 0;
  int64_t lastTotal = 0;
  const net::HttpResponse range = client_->GetToSink(
      ranged, [&](const char* data, size_t size) { part.append(data, size); return true; },
      [&](int64_t received, int64_t total) { lastProgress = received, lastTotal = total; });
  ASSERT_TRUE(range.Ok()) << range.detail;
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.Header("Content-Range"),
            "bytes " + std::to_string(kEnd - 20) + "-" + std::to_string(kEnd - 1) + "/" + std::to_string(kEnd));
  EXPECT_EQ(part, std::string(4, '\0') + "the end of huge\n");
  EXPECT_EQ(lastProgress, 20);
  EXPECT_EQ(lastTotal, 20);
}

TEST_F(WinHttpClientTest, CapsSinksAndErrorPagesEndTheTransferAsTheInterfaceSays) {
  EXPECT_EQ(client_->GetToMemory(Request("/big.bin"), 1000).failure, net::HttpFailure::TooLarge);
  // A refusing sink, and one that is never asked because the answer is refused.
  EXPECT_EQ(client_->GetToSink(Request("/big.bin"), [](const char*, size_t) { return false; }).failure,
            net::HttpFailure::SinkRefused);
  net::HttpRequest refused = Request("/big.bin");
  refused.acceptAnswer = [](long, const std::vector<net::HttpHeader>&) { return false; };
  bool asked = false;
  EXPECT_EQ(client_->GetToSink(refused, [&](const char*, size_t) { return asked = true; }).failure,
            net::HttpFailure::SinkRefused);
  EXPECT_FALSE(asked);
  // An error page is an answer, but its body never reaches the sink.
  std::string landed;
  const net::HttpResponse missing = client_->GetToSink(
      Request("/no-such-file"), [&](const char* data, size_t size) { landed.append(data, size); return true; });
  EXPECT_TRUE(missing.Ok()) << missing.detail;
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(landed, "");
  EXPECT_EQ(client_->GetToMemory(Request("no-scheme"), 10).failure, net::HttpFailure::InvalidUrl);
}

TEST_F(WinHttpClientTest, ACancelEndsATransferWithinASecond) {
  std::atomic<bool> cancel{false};
  net::HttpRequest request = Request("/big.bin");
  request.cancel = &cancel;
  request.receiveBufferBytes = 16384;
  std::chrono::steady_clock::time_point raised;
  const net::HttpResponse response = client_->GetToSink(request, [&](const char*, size_t) {
    if (!cancel) {
      cancel = true;
      raised = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  });
  EXPECT_EQ(response.failure, net::HttpFailure::Cancelled) << response.detail;
  EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::seconds(1));
}

TEST_F(WinHttpClientTest, AServerOfAnAuthorityOutsideTheFileIsRefused) {
  const std::string file = std::getenv("SSL_CERT_FILE");
  struct Restore {
    std::string file;
    ~Restore() { testing_support::SetEnvironment("SSL_CERT_FILE", file); }
  } restore{file};
  // Without the file the system's store decides, which does not know the
  // test authority.
  ASSERT_EQ(std::getenv("CURL_CA_BUNDLE"), nullptr) << "CURL_CA_BUNDLE would name the file";
  testing_support::SetEnvironment("SSL_CERT_FILE", std::nullopt);
  const net::HttpResponse untrusted = client_->GetToMemory(Request("/hello.txt"), 1000);
  EXPECT_EQ(untrusted.failure, net::HttpFailure::SendFailed) << untrusted.detail;
  EXPECT_EQ(untrusted.body, "");
  // A file of another authority: the chain does not end in it.
  const char* other = std::getenv("VEQ_TEST_OTHER_CA_FILE");
  if (other == nullptr) GTEST_SKIP() << "no other authority (VEQ_TEST_OTHER_CA_FILE)";
  testing_support::SetEnvironment("SSL_CERT_FILE", other);
  const net::HttpResponse wrong = client_->GetToMemory(Request("/hello.txt"), 1000);
  EXPECT_EQ(wrong.failure, net::HttpFailure::SendFailed) << wrong.detail;
  EXPECT_EQ(wrong.body, "");
}

}  // namespace
