// The platform's HTTP client against the scriptable test server: HEAD and
// ranges into a sink, the memory cap, the sink's refusal, cancel and idle
// time-outs while nothing arrives, TLS-only URLs, trust and redirects.
#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http_client.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_https_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using net::HttpFailure;
using net::HttpRequest;
using net::HttpResponse;
using testing_support::ServerCertificate;
using testing_support::TestHttpsServer;

// The step of 7 shares no factor with 26, so the text runs a, h, o, v, c and so on through the
// whole alphabet before it repeats. A slice taken at a wrong offset therefore differs from the
// expected one unless the error is a multiple of 26 bytes.
std::string Pattern(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(static_cast<char>('a' + (i * 7) % 26));
  return s;
}

// Sets the address and headers only; a test that needs a cancel flag, an idle limit, an answer
// check or a redirect limit sets it on the returned request before sending.
HttpRequest Request(const std::string& url, std::vector<std::string> headers = {}) {
  HttpRequest request;
  request.url = url;
  request.headers = std::move(headers);
  return request;
}

net::HttpClient& Client() { return net::DefaultHttpClient(); }

// What the two callbacks of GetInto saw. The progress pairs are bytes received so far, then the
// expected total.
struct Collected {
  std::string bytes;
  int sinkCalls = 0;
  std::vector<std::pair<int64_t, int64_t>> progress;
};

// The callbacks hold a reference to `out` and append to it without clearing, so each request needs
// its own fresh Collected. Returning true from the sink lets the transfer go on.
HttpResponse GetInto(Collected& out, const HttpRequest& request) {
  return Client().GetToSink(
      request,
      [&out](const char* data, size_t size) {
        ++out.sinkCalls;
        out.bytes.append(data, size);
        return true;
      },
      [&out](int64_t received, int64_t total) { out.progress.emplace_back(received, total); });
}

TEST(HttpClient, HeadReportsSizeAndRangeSupport) {
  TestHttpsServer server;
  server.ServeBytes("/pack.bin", Pattern(300000));
  const HttpResponse head = Client().Head(Request(server.Url("/pack.bin")));
  ASSERT_TRUE(head.Ok()) << head.detail;
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.ContentLength(), 300000);
  EXPECT_EQ(head.Header("accept-ranges"), "bytes");
  // The announced length is 300000, yet a HEAD answer carries no body, so nothing may be counted
  // as received.
  EXPECT_EQ(head.bodyBytes, 0);
  // Exactly one request shows that the size was not learned through an extra GET. The assertion
  // also guards the index on the next line.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "HEAD");
}

TEST(HttpClient, RangedGetsStreamExactlyTheirBytes) {
  TestHttpsServer server;
  // 3145745 bytes: the odd 17 keep the end off any round buffer border, and the open range from
  // 3145700 covers the last 45 bytes.
  const std::string content = Pattern(3 * 1024 * 1024 + 17);
  server.ServeBytes("/pack.bin", content);
  struct Case {
    std::string range;
    long status;
    std::string body;
  };
  // Both ends of a byte range are inclusive: 0-1 is two bytes, and 1000000-2999999 is two million,
  // hence the lengths given to substr.
  const std::vector<Case> cases = {
      {"", 200, content},
      {"Range: bytes=0-1", 206, content.substr(0, 2)},
      {"Range: bytes=1000000-2999999", 206, content.substr(1000000, 2000000)},
      {"Range: bytes=3145700-", 206, content.substr(3145700)},
  };
  for (const Case& c : cases) {
    Collected out;
    const HttpResponse r = GetInto(out, Request(server.Url("/pack.bin"), c.range.empty()
                                                                             ? std::vector<std::string>{}
                                                                             : std::vector<std::string>{c.range}));
    ASSERT_TRUE(r.Ok()) << c.range << ": " << r.detail;
    EXPECT_EQ(r.status, c.status) << c.range;
    // Compared inside EXPECT_TRUE so that a mismatch prints a byte count and not megabytes of
    // text.
    EXPECT_TRUE(out.bytes == c.body) << c.range << ": " << out.bytes.size() << " bytes";
    EXPECT_EQ(r.bodyBytes, static_cast<int64_t>(c.body.size())) << c.range;
    // Bytes handed to a sink are not kept in the response as well.
    EXPECT_TRUE(r.body.empty());
    ASSERT_FALSE(out.progress.empty()) << c.range;
    // Progress counts against the part asked for, not the whole file: for bytes=0-1 the last
    // report must be (2, 2), not (2, 3145745).
    const auto expectedTotal = static_cast<int64_t>(c.body.size());
    EXPECT_EQ(out.progress.back(), std::make_pair(expectedTotal, expectedTotal)) << c.range;
  }
}

TEST(HttpClient, MemoryCapEndsAnEndlessAnswer) {
  TestHttpsServer server;
  constexpr size_t kCap = 1 << 20;
  server.ServeBytes("/exact", Pattern(kCap));
  server.ServeBytes("/one-more", Pattern(kCap + 1));
  // A chunked answer announces no length, so the client can only find the excess by counting. The
  // provider never marks the end; it goes on until a write fails. Sixteen blocks of 64 KiB fill
  // the cap exactly, and any byte after them goes over.
  server.Route("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
      const std::string block(64 * 1024, 'x');
      return sink.write(block.data(), block.size());
    });
  });

  // The cap is inclusive: a body of exactly 1048576 bytes still succeeds, while one byte more
  // fails below.
  const HttpResponse exact = Client().GetToMemory(Request(server.Url("/exact")), kCap);
  EXPECT_TRUE(exact.Ok()) << exact.detail;
  EXPECT_EQ(exact.body.size(), kCap);

  for (const char* route : {"/one-more", "/endless"}) {
    const HttpResponse r = Client().GetToMemory(Request(server.Url(route)), kCap);
    EXPECT_EQ(r.failure, HttpFailure::TooLarge) << route;
    EXPECT_LE(r.body.size(), kCap) << route;
    // Size alone would not show memory set aside beyond the cap; twice the cap leaves room for a
    // string that grows by doubling.
    EXPECT_LE(r.body.capacity(), 2 * kCap) << route;
  }
}

TEST(HttpClient, SinkSeesOnlyAnswersItAccepts) {
  TestHttpsServer server;
  server.ServeBytes("/pack.bin", Pattern(2 * 1024 * 1024));

  int calls = 0;
  const HttpResponse stopped = Client().GetToSink(Request(server.Url("/pack.bin")), [&calls](const char*, size_t) {
    ++calls;
    return false;
  });
  EXPECT_EQ(stopped.failure, HttpFailure::SinkRefused);
  // One refusal is final: the sink is not offered another piece, and the refused piece does not
  // count in bodyBytes.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stopped.bodyBytes, 0);

  // An error page never reaches the sink; the caller reads the status.
  Collected notFound;
  const HttpResponse missing = GetInto(notFound, Request(server.Url("/missing")));
  // Ok() tells that the exchange completed, not that the status is a success, so a 404 passes here
  // and the status must be checked separately.
  EXPECT_TRUE(missing.Ok()) << missing.detail;
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(notFound.sinkCalls, 0);

  // A ranged GET answered with the whole file is refused before any byte.
  Collected whole;
  HttpRequest ranged = Request(server.Url("/pack.bin"));
  // The request carries no Range header, so the server answers 200 with the whole file, just as
  // one that ignores ranges would. The check runs on status and headers before the sink is called,
  // and the refused status stays readable in the response.
  ranged.acceptAnswer = [](long status, const std::vector<net::HttpHeader>&) { return status == 206; };
  const HttpResponse unranged = GetInto(whole, ranged);
  EXPECT_EQ(unranged.failure, HttpFailure::SinkRefused);
  EXPECT_EQ(unranged.status, 200);
  EXPECT_EQ(whole.sinkCalls, 0);
}

TEST(HttpClient, ExceptionFromACallbackReachesTheCaller) {
  TestHttpsServer server;
  server.ServeBytes("/pack.bin", Pattern(100000));
  // The exception must come out with its own type; a client that turned it into a failure code
  // would fail here.
  EXPECT_THROW(Client().GetToSink(Request(server.Url("/pack.bin")),
                                  [](const char*, size_t) -> bool { throw std::runtime_error("disk gone"); }),
               std::runtime_error);
}

// A server that goes silent after the headers, and one that never answers.
class HttpClientSilentServer : public ::testing::Test {
 protected:
  // Each test gets a new fixture and so its own server with both routes.
  void SetUp() override {
    server.ServeStall("/stalled-body", "first bytes");
    server.ServeNoAnswer("/no-answer");
  }
  TestHttpsServer server;
};

// Raising the flag while nothing arrives ends the transfer at the next poll.
TEST_F(HttpClientSilentServer, CancelStopsTheTransferPromptly) {
  for (const auto& [route, answerStarted] : {std::pair{"/stalled-body", true}, std::pair{"/no-answer", false}}) {
    // The request keeps only a pointer to the flag, so the flag has to outlive the call.
    std::atomic<bool> cancel{false};
    HttpRequest request = Request(server.Url(route));
    request.cancel = &cancel;
    // Written by the canceller thread and read only after join(), which is what makes a plain
    // variable enough.
    Clock::time_point raised;
    std::thread canceller([&] {
      // The delay gives the request time to reach the silent stretch, so the cancel meets a
      // transfer that is waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      raised = Clock::now();
      cancel = true;
    });
    const HttpResponse r = Client().GetToMemory(request, 1 << 20);
    // Taken before join(), so that waiting for the thread does not count as latency.
    const Clock::time_point returned = Clock::now();
    canceller.join();
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(returned - raised);
    std::cout << route << ": cancel took " << latency.count() << " ms\n";
    EXPECT_EQ(r.failure, HttpFailure::Cancelled) << route;
    EXPECT_EQ(r.answerStarted, answerStarted) << route;
    EXPECT_LT(latency, std::chrono::milliseconds(1500)) << route;
  }
}

TEST_F(HttpClientSilentServer, IdleTimeOutBeforeAndAfterTheAnswerBegan) {
  // The failure tells the phase: silence after the headers is a receive time-out, silence before
  // any answer a send time-out.
  for (const auto& [route, failure] : {std::pair{"/stalled-body", HttpFailure::ReceiveTimedOut},
                                       std::pair{"/no-answer", HttpFailure::SendTimedOut}}) {
    HttpRequest request = Request(server.Url(route));
    request.idleTimeoutMs = 600;
    const Clock::time_point start = Clock::now();
    const HttpResponse r = Client().GetToMemory(request, 1 << 20);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(r.failure, failure) << route;
    // The lower bound shows that the client waited the full 600 ms, the upper one that it used the
    // request's limit and not a much longer one.
    EXPECT_GE(elapsed, std::chrono::milliseconds(600)) << route;
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500)) << route;
  }
}

TEST(HttpClient, EveryUrlIsFetchedOverTls) {
  TestHttpsServer server;
  server.ServeText("/x", "secure");
  const std::string port = std::to_string(server.Port());
  // Whatever the scheme says, the client speaks TLS to the given port; even an unknown one such as
  // xyz is accepted.
  for (const std::string& url : {"http://127.0.0.1:" + port + "/x", "xyz://localhost:" + port + "/x"}) {
    const HttpResponse r = Client().GetToMemory(Request(url), 1024);
    ASSERT_TRUE(r.Ok()) << url << ": " << r.detail;
    EXPECT_EQ(r.body, "secure") << url;
  }
  // A scheme must still be present: host, port and path alone are an invalid URL.
  EXPECT_EQ(Client().GetToMemory(Request("127.0.0.1:" + port + "/x"), 1024).failure, HttpFailure::InvalidUrl);
}

TEST(HttpClient, UntrustedOrWrongHostCertificateFails) {
  for (ServerCertificate certificate : {ServerCertificate::SelfSigned, ServerCertificate::OtherHost}) {
    TestHttpsServer server(certificate);
    server.ServeText("/secret", "must not be read");
    const HttpResponse r = Client().GetToMemory(Request(server.Url("/secret")), 1024);
    EXPECT_EQ(r.failure, HttpFailure::SendFailed);
    EXPECT_FALSE(r.detail.empty());
    EXPECT_TRUE(r.body.empty());
    // The handshake fails before the request is written, so the server never sees the path.
    EXPECT_EQ(server.RequestCount("/secret"), 0u);
  }
}

TEST(HttpClient, RedirectsFollowOnlyTlsAndKeepTheLastHeaders) {
  TestHttpsServer server;
  server.Route("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Final", "yes");
    res.set_content("here", "text/plain");
  });
  server.Route("/old", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-First", "yes");
    res.set_redirect(server.Url("/new"));
  });
  server.Route("/downgrade", [&server](const httplib::Request&, httplib::Response& res) {
    // Same server and port as /old leads to, so only the http scheme sets this redirect apart.
    res.set_redirect("http://127.0.0.1:" + std::to_string(server.Port()) + "/new");
  });

  const HttpResponse followed = Client().GetToMemory(Request(server.Url("/old")), 1024);
  ASSERT_TRUE(followed.Ok()) << followed.detail;
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "here");
  EXPECT_EQ(followed.Header("X-Final"), "yes");
  // The headers are those of the final answer; ones from the redirect on the way must not linger.
  EXPECT_FALSE(followed.Header("X-First"));

  HttpRequest notFollowed = Request(server.Url("/old"));
  // With no redirects allowed, the 302 itself is the result and not a failure.
  notFollowed.maxRedirects = 0;
  const HttpResponse kept = Client().GetToMemory(notFollowed, 1024);
  EXPECT_TRUE(kept.Ok()) << kept.detail;
  EXPECT_EQ(kept.status, 302);

  // Unlike a URL given by the caller, where http is fetched over TLS, a redirect to http is
  // refused.
  EXPECT_EQ(Client().GetToMemory(Request(server.Url("/downgrade")), 1024).failure, HttpFailure::SendFailed);
  // Only the first request reached /new; neither the unfollowed redirect nor the downgrade did.
  EXPECT_EQ(server.RequestCount("/new"), 1u);
}

// Where the TLS library itself still allows TLS 1.0 and 1.1 (an old
// system's settings), the client does not: a server that speaks nothing
// newer than TLS 1.1 is refused before any request is sent.
TEST(HttpClient, TlsOlderThanOnePointTwoIsRefused) {
  const testing_support::TestCertificates& certificates = testing_support::GetTestCertificates();
  // The library's settings for every context made from now on.
  auto loadSettings = [](const std::string& systemDefault) {
    const std::string file = ::testing::TempDir() + "veq_tls_settings.cnf";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the library loads it. The sections lead from init through ssl to system_default,
    // which OpenSSL applies to new contexts.
    std::ofstream(file) << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n[tls]\n"
                        << systemDefault;
    ERR_clear_error();
    return CONF_modules_load_file(file.c_str(), nullptr, 0) == 1;
  };
  // What the library offers by itself.
  auto offered = [] {
    // Nothing is set on this context, so the values read from it are the library's defaults.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> probe(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!probe) return std::pair(-1L, -1);
    return std::pair(SSL_CTX_get_min_proto_version(probe.get()), SSL_CTX_get_security_level(probe.get()));
  };
  // Read before the settings change, because the end of the test restores from these values.
  const auto [systemMinimum, systemLevel] = offered();
  ASSERT_TRUE(loadSettings("MinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n"));
  // Proves that the lax settings took hold; otherwise a refusal below could come from the library
  // and not from the client.
  ASSERT_EQ(offered(), std::pair(long{TLS1_VERSION}, 0));

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  ASSERT_TRUE(context);
  SSL_CTX_set_security_level(context.get(), 0);
  // Minimum and maximum together pin the server to TLS 1.1, leaving no newer version to agree on.
  ASSERT_EQ(SSL_CTX_set_min_proto_version(context.get(), TLS1_1_VERSION), 1);
  ASSERT_EQ(SSL_CTX_set_max_proto_version(context.get(), TLS1_1_VERSION), 1);
  ASSERT_EQ(SSL_CTX_use_certificate_chain_file(context.get(), certificates.loopback.cert.c_str()), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(context.get(), certificates.loopback.key.c_str(), SSL_FILETYPE_PEM), 1);
  int port = 0;
  const int listener = testing_support::ListenOnLoopback(port);
  std::atomic<int> handshakes{0};
  std::thread server([&] {
    const int client = ::accept(listener, nullptr, nullptr);
    // accept() fails once the listener is shut down, which lets the thread end even if the client
    // never connected.
    if (client < 0) return;
    SSL* ssl = SSL_new(context.get());
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
      ++handshakes;
      char request[4096];
      if (SSL_read(ssl, request, sizeof request) > 0) {
        // A client that wrongly agreed to TLS 1.1 would receive this full answer, and the failure
        // message would then show its status and body.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nold";
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(client);
  });

  const HttpResponse r = Client().GetToMemory(Request("https://127.0.0.1:" + std::to_string(port) + "/x"), 1024);
  ::shutdown(listener, SHUT_RDWR);
  // The shutdown before this wakes a thread still waiting in accept(), and the listener is closed
  // only after the join, so the thread never uses a closed descriptor.
  server.join();
  ::close(listener);
  // Back to what the system offered.
  EXPECT_TRUE(loadSettings("CipherString = DEFAULT@SECLEVEL=" + std::to_string(systemLevel) + "\nMinProtocol = " +
                           (systemMinimum == TLS1_2_VERSION ? "TLSv1.2" : "None") + "\n"));
  EXPECT_EQ(r.failure, HttpFailure::SendFailed) << r.status << " " << r.body;
  EXPECT_TRUE(r.body.empty());
  // Zero completed handshakes means the refusal came during the negotiation, before any request
  // could be sent.
  EXPECT_EQ(handshakes, 0);
}

}  // namespace
