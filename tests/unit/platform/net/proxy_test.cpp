// Every request of the HTTP client through a real tunnelling proxy on
// loopback: the setting's proxy (CONNECT or SOCKS5 with the name resolved by
// the proxy), the standard variables when nothing is set, and none. The
// server's certificate is checked through the tunnel as without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/net/proxy.h"
#include "tests/support/test_https_server.h"
#include "tests/support/tunnel_proxy.h"

namespace {

using testing_support::TestHttpsServer;
using testing_support::TunnelProxy;

// The proxy setting and the standard variables, restored afterwards.
class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest() {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      if (value != nullptr) saved_[name] = value;
      ::unsetenv(name);
    }
    server_.ServeBytes("/file.bin", std::string(300'000, 'f'));
    server_.ServeText("/api/answer", "maintain=0\r\n");
  }
  ~ProxyTest() override {
    net::SetProxy("");
    for (const char* name : kVariables) {
      ::unsetenv(name);
      if (saved_.count(name) != 0) ::setenv(name, saved_[name].c_str(), 1);
    }
  }

  // An answer in memory, a HEAD and a file streamed to a sink: true when
  // all three arrived whole.
  bool EveryKindOfRequest(const std::string& origin) {
    net::HttpClient& client = net::DefaultHttpClient();
    net::HttpRequest answer;
    answer.url = origin + "/api/answer";
    const net::HttpResponse text = client.GetToMemory(answer, 1024);
    net::HttpRequest head;
    head.url = origin + "/file.bin";
    const net::HttpResponse length = client.Head(head);
    size_t received = 0;
    const net::HttpResponse file =
        client.GetToSink(head, [&received](const char*, size_t n) { return (received += n) > 0; });
    return text.Ok() && text.body == "maintain=0\r\n" && length.Ok() && length.ContentLength() == 300'000 &&
           file.Ok() && file.status == 200 && received == 300'000;
  }
  std::string Destination() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

  static constexpr const char* kVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                               "no_proxy",    "NO_PROXY",    "http_proxy"};
  std::map<std::string, std::string> saved_;
  TestHttpsServer server_;
  TunnelProxy proxy_;
};

TEST_F(ProxyTest, TheSettingsProxyCarriesEveryRequestByConnectOrSocks) {
  for (const auto& [scheme, kind] : {std::pair<std::string, std::string>{"http", "http "}, {"socks5h", "socks5 "}}) {
    SCOPED_TRACE(scheme);
    const size_t before = proxy_.Tunnels().size();
    net::SetProxy(proxy_.Address(scheme));
    // A no_proxy of the environment does not count once the setting names a proxy.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ASSERT_TRUE(EveryKindOfRequest(server_.Origin()));
    const std::vector<std::string> tunnels = proxy_.Tunnels();
    ASSERT_EQ(tunnels.size(), before + 3);
    for (size_t i = before; i < tunnels.size(); ++i) EXPECT_EQ(tunnels[i], kind + Destination());
  }
  // socks5h leaves the name to the proxy: the launcher resolves nothing itself.
  net::SetProxy(proxy_.Address("socks5h"));
  net::HttpRequest byName;
  byName.url = "https://localhost:" + std::to_string(server_.Port()) + "/api/answer";
  EXPECT_TRUE(net::DefaultHttpClient().GetToMemory(byName, 1024).Ok());
  EXPECT_EQ(proxy_.Tunnels().back(), "socks5 localhost:" + std::to_string(server_.Port()));
}

TEST_F(ProxyTest, TheServersCertificateIsCheckedThroughTheProxy) {
  TestHttpsServer untrusted(testing_support::ServerCertificate::SelfSigned);
  untrusted.ServeText("/api/answer", "maintain=0\r\n");
  TestHttpsServer otherName(testing_support::ServerCertificate::OtherHost);
  otherName.ServeText("/api/answer", "maintain=0\r\n");
  for (const std::string scheme : {"http", "socks5h"}) {
    SCOPED_TRACE(scheme);
    net::SetProxy(proxy_.Address(scheme));
    for (const TestHttpsServer* s : {&untrusted, &otherName}) {
      net::HttpRequest request;
      request.url = s->Origin() + "/api/answer";
      const net::HttpResponse response = net::DefaultHttpClient().GetToMemory(request, 1024);
      EXPECT_EQ(response.failure, net::HttpFailure::SendFailed) << response.detail;
      EXPECT_TRUE(response.body.empty());
    }
  }
  EXPECT_EQ(untrusted.RequestCount("/api/answer") + otherName.RequestCount("/api/answer"), 0u);
  EXPECT_EQ(proxy_.Tunnels().size(), 4u) << "the requests went through the proxy";
}

TEST_F(ProxyTest, WithoutASettingTheStandardVariablesDecideAndNoneGoesDirect) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string setting;
    bool proxied;
  };
  const std::string http = proxy_.Address("http");
  const std::vector<Case> cases = {
      {{}, "", false},
      {{{"https_proxy", http}}, "", true},
      {{{"HTTPS_PROXY", http}}, "", true},
      {{{"all_proxy", proxy_.Address("socks5h")}}, "", true},
      // http_proxy is for plain http, which the launcher never speaks.
      {{{"http_proxy", http}}, "", false},
      {{{"https_proxy", http}, {"no_proxy", "127.0.0.1"}}, "", false},
      {{{"https_proxy", http}, {"no_proxy", "example.com"}}, "", true},
      {{{"https_proxy", http}, {"all_proxy", http}}, "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.variables) + " setting " + c.setting);
    for (const auto& [name, value] : c.variables) ::setenv(name.c_str(), value.c_str(), 1);
    net::SetProxy(c.setting);
    const size_t before = proxy_.Tunnels().size();
    EXPECT_TRUE(EveryKindOfRequest(server_.Origin()));
    EXPECT_EQ(proxy_.Tunnels().size(), before + (c.proxied ? 3 : 0));
    for (const auto& [name, value] : c.variables) ::unsetenv(name.c_str());
  }
}

TEST_F(ProxyTest, ADeadProxyFailsTheRequestInsteadOfGoingAround) {
  net::SetProxy("http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()));
  net::HttpRequest request;
  request.url = server_.Origin() + "/api/answer";
  EXPECT_EQ(net::DefaultHttpClient().GetToMemory(request, 1024).failure, net::HttpFailure::SendFailed);
  EXPECT_EQ(server_.RequestCount("/api/answer"), 0u);
}

}  // namespace
