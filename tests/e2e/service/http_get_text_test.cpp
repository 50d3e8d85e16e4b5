// The service request against the scriptable test server: answers, line
// ends and code pages, TLS, time-outs and failures.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/proxy.h"
#include "launcher/logic/remote/http_get_text.h"
#include "platform/rtl/strings.h"
#include "tests/support/test_https_server.h"

namespace {

using testing_support::ServerCertificate;
using testing_support::TestHttpsServer;

UnicodeString Get(const std::string& url) { return logic::HttpGetText(rtl::Utf8ToUtf16(url), u"GET", u""); }
std::string GetUtf8(const std::string& url) { return rtl::Utf16ToUtf8(Get(url)); }

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HttpGetText, ReturnsTheWholeAnswer) {
  TestHttpsServer server;
  std::string big;
  for (int i = 0; big.size() < 20000; ++i) big += "line " + std::to_string(i) + "\r\n";
  server.ServeText("/big", big);
  server.ServeText("/empty", "");
  server.ServeText("/error-body", "Error: the service says no\r\n");

  EXPECT_EQ(GetUtf8(server.Url("/big")), big);
  EXPECT_EQ(GetUtf8(server.Url("/empty")), "");
  // An answer that reads like an error is returned unchanged; the caller judges it.
  EXPECT_EQ(GetUtf8(server.Url("/error-body")), "Error: the service says no\r\n");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.Header("User-Agent"), "MyApp");
    EXPECT_EQ(r.body, "");
  }
}

TEST(HttpGetText, MultibyteTextSplitAcrossReadsArrivesWhole) {
  TestHttpsServer server;
  std::string text = "#";  // moves every 3-byte character off the 4095-byte borders
  while (text.size() < 30000) text += "维护中的服务器，请稍候。";
  // Pieces of 4095 bytes with a pause between them, so that characters are
  // cut at the border of every piece the client reads.
  server.Route("/zh", [&text](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(text.size(), "text/plain; charset=utf-8",
                             [&text](size_t offset, size_t length, httplib::DataSink& sink) {
                               const size_t n = std::min<size_t>(4095, length);
                               std::this_thread::sleep_for(std::chrono::milliseconds(5));
                               return sink.write(text.data() + offset, n);
                             });
  });
  const UnicodeString answer = Get(server.Url("/zh"));
  const UnicodeString expected = rtl::Utf8ToUtf16(text);
  EXPECT_TRUE(answer == expected) << "got " << answer.size() << " characters, expected " << expected.size();
}

TEST(HttpGetText, TargetsAndSchemes) {
  TestHttpsServer server;
  server.ServeText("/", "root");
  server.ServeText("/api/get-kv?k=dire_command", "maintain=0");
  // Only the host: the path "/" is asked.
  EXPECT_EQ(GetUtf8(server.Origin()), "root");
  // http:// is still TLS on the given port (the server speaks nothing else).
  EXPECT_EQ(GetUtf8("http://127.0.0.1:" + std::to_string(server.Port()) + "/api/get-kv?k=dire_command"),
            "maintain=0");
  EXPECT_EQ(GetUtf8("https://localhost:" + std::to_string(server.Port())), "root");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/");
  EXPECT_EQ(requests[1].target, "/api/get-kv?k=dire_command");
}

TEST(HttpGetText, TheProxySettingNoneIgnoresTheProxyVariables) {
  TestHttpsServer server;
  server.ServeText("/x", "direct");
  // A proxy that does not exist: the request only works when it goes direct.
  ScopedEnv https("https_proxy", "http://127.0.0.1:9");
  ScopedEnv all("ALL_PROXY", "http://127.0.0.1:9");
  ScopedEnv none("no_proxy", "");
  ScopedEnv noneUpper("NO_PROXY", "");
  net::SetProxy("none");
  EXPECT_EQ(GetUtf8(server.Url("/x")), "direct");
  // Without the setting the variables hold, and the dead proxy fails it.
  net::SetProxy("");
  EXPECT_EQ(GetUtf8(server.Url("/x")).rfind("Error: ", 0), 0u);
}

TEST(HttpGetText, StatusOtherThan2xxIsAnError) {
  TestHttpsServer server;
  server.ServeText("/oops", "Internal trouble", 500);
  server.ServeText("/gone", "moved", 301);  // no Location: nothing to follow
  EXPECT_EQ(GetUtf8(server.Url("/no-such-page")), "Error: HTTP status 404");
  EXPECT_EQ(GetUtf8(server.Url("/oops")), "Error: HTTP status 500");
  EXPECT_EQ(GetUtf8(server.Url("/gone")), "Error: HTTP status 301");
}

TEST(HttpGetText, FollowsRedirectsOnlyOverTls) {
  TestHttpsServer server;
  server.ServeText("/new", "here");
  server.Route("/old", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.Url("/new"));
  });
  server.Route("/downgrade", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(server.Port()) + "/new");
  });
  EXPECT_EQ(GetUtf8(server.Url("/old")), "here");
  EXPECT_EQ(GetUtf8(server.Url("/downgrade")), "Error: HttpSendRequest failed");
}

TEST(HttpGetText, CertificatesAreVerified) {
  for (ServerCertificate certificate : {ServerCertificate::SelfSigned, ServerCertificate::OtherHost}) {
    TestHttpsServer server(certificate);
    server.ServeText("/secret", "must not be read");
    EXPECT_EQ(GetUtf8(server.Url("/secret")), "Error: HttpSendRequest failed");
    EXPECT_EQ(server.RequestCount("/secret"), 0u);
  }
}

TEST(HttpGetText, ConnectionFailures) {
  EXPECT_EQ(GetUtf8("https://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()) + "/"),
            "Error: HttpSendRequest failed");
  testing_support::ClosingPort closing;
  EXPECT_EQ(GetUtf8("https://127.0.0.1:" + std::to_string(closing.Port()) + "/"),
            "Error: HttpSendRequest failed");
}

TEST(HttpGetText, AnswerCutShortIsAnErrorNotData) {
  TestHttpsServer server;
  server.ServeDrop("/cut", "[Version]\r\nCount=", 5000);
  EXPECT_EQ(GetUtf8(server.Url("/cut")), "Error: Receive data failed");
}

// One run of about ten seconds covers both time-outs at once.
TEST(HttpGetText, SilentServerTimesOutAfterTenSeconds) {
  TestHttpsServer server;
  server.ServeStall("/stalled-body", "[Version]\r\n");
  server.ServeNoAnswer("/no-answer");
  using Clock = std::chrono::steady_clock;
  auto timed = [](std::string url) {
    const Clock::time_point start = Clock::now();
    std::string text = GetUtf8(url);
    return std::make_pair(text, Clock::now() - start);
  };
  auto body = std::async(std::launch::async, timed, server.Url("/stalled-body"));
  auto answer = std::async(std::launch::async, timed, server.Url("/no-answer"));
  const auto [bodyText, bodyTime] = body.get();
  const auto [answerText, answerTime] = answer.get();

  EXPECT_EQ(bodyText, "Error: Receive data timed out");
  EXPECT_EQ(answerText, "Error: Send request timed out");
  for (auto elapsed : {bodyTime, answerTime}) {
    EXPECT_GE(elapsed, std::chrono::milliseconds(9500));
    EXPECT_LE(elapsed, std::chrono::milliseconds(13000));
  }
}

}  // namespace
