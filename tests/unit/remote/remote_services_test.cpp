// Switch list, service-error test, service URLs and api_url.txt.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/remote/http_get_text.h"
#include "launcher/logic/remote/remote_switches.h"
#include "launcher/logic/remote/service_urls.h"
#include "platform/os/temp_folder.h"
#include "platform/os/text_file.h"
#include "tests/support/file_helpers.h"

namespace {

using os::TempFolder;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// Feeds literal texts and addresses to the functions that read a switch list, judge a service
// answer, build the default service URLs, read api_url.txt and split a request URL. Table rows
// carry a name or their input into the failure message, so one failing row can be told from its
// neighbours. The api_url.txt tests share a fixture whose reader rewrites the file and clears the
// collected refusals, so those describe the latest read. The last test ties splitting to fetching:
// a refused URL comes back from the fetch as its error text.
struct SwitchCase {
  const char* name;
  std::string text;
  bool maintenance;
  // No value means the list gave no address, which the comparison keeps apart from an empty
  // address.
  std::optional<std::u16string> web;
};

TEST(SwitchList, AppliesUsedLines) {
  // Lines end at CRLF, and a line is cut into fields at '='. A lone line feed inside a line acts
  // as a blank, so "maintain=1\nluancher_web=..." gives maintain the value "1 luancher_web", which
  // is not "1", and the switch stays off. The same cut ends an address at its own first '=', so
  // "?id=7" keeps just "?id".
  const std::vector<SwitchCase> cases = {
      {"crlf lines", "maintain=1\r\nluancher_web=https://a.example/p", true, u"https://a.example/p"},
      {"maintain 0, address without its line feed", "maintain=0\r\nluancher_web=https://a.example/x\r\n", false,
       u"https://a.example/x"},
      {"first-line comment is skipped", ";maintain=1\r\nmaintain=0", false, std::nullopt},
      {"value cut at its first '='", "luancher_web=https://a.example/?id=7&x=1", false, u"https://a.example/?id"},
      {"blanks around key and value", "  maintain =  1 \r\n", true, std::nullopt},
      {"unix line ends make one line", "maintain=1\nluancher_web=https://a.example/", false, std::nullopt},
      {"unix line ends, one key: value reaches to the next '='",
       "luancher_web=https://a.example/\nmaintain=1", false, u"https://a.example/ maintain"},
      {"a closing line feed is trimmed", "maintain=1\n", true, std::nullopt},
      {"keys are compared exactly", "Maintain=1\r\nLuancher_web=https://a.example/", false, std::nullopt},
      {"a later address wins", "luancher_web=https://a.example/\r\nluancher_web=https://b.example/", false,
       u"https://b.example/"},
      {"empty list", "", false, std::nullopt},
  };
  for (const SwitchCase& c : cases) {
    const logic::RemoteSwitches s = logic::ParseSwitchList(c.text);
    EXPECT_EQ(s.maintenance, c.maintenance) << c.name;
    EXPECT_EQ(s.launcherWebUrl, c.web) << c.name;
  }
}

TEST(SwitchList, OverlongFieldReadsAsEmptyAndIsCounted) {
  // One character over the longest field that is kept; substr(1) below makes the 1023 that still
  // fit.
  const std::string longValue(1024, 'x');
  const logic::RemoteSwitches s =
      logic::ParseSwitchList("luancher_web=" + longValue + "\r\nmaintain=1\r\nluancher_web=" + longValue.substr(1));
  // The later address replaces whatever the first line left, so this count is what reveals the
  // overlong field. The maintain line after it still applies.
  EXPECT_EQ(s.overlongFields, 1);
  EXPECT_TRUE(s.maintenance);
  EXPECT_EQ(s.launcherWebUrl, std::u16string(1023, u'x'));
  EXPECT_EQ(logic::ParseSwitchList("maintain=1").overlongFields, 0);
}

TEST(ServiceErrorText, OnlyTheWordErrorBeforeTheColon) {
  // The text up to the first colon, or the whole text if there is none, is trimmed of blanks and
  // tabs and compared with exact case. In the last row that part is "[Version]\r\nError", so an
  // answer with the word further in is not taken for an error.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Error", true},
      {"Error: x", true},
      {"Error: Receive data timed out", true},
      {"  Error\t: x", true},
      {"Errors: x", false},
      {"error: x", false},
      {"ERROR: x", false},
      {"x: Error", false},
      {"", false},
      {"[Version]\r\nError: in the middle", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(logic::IsServiceErrorText(text), expected) << text;
}

TEST(ServiceErrorText, ExaminesTheFirst1023Bytes) {
  const std::u16string longError = u"Error: " + std::u16string(5000, u'x');
  // The text has 5007 characters. The cut keeps the front, so the word and its colon survive it.
  EXPECT_EQ(logic::ServiceAnswerHead(longError).size(), 1023u);
  EXPECT_TRUE(logic::IsServiceErrorText(logic::ServiceAnswerHead(longError)));
  // The colon after the examined part is not seen: the whole head is field 0.
  const std::u16string lateColon = std::u16string(1100, u' ') + u"Error: x";
  // The head is 1023 blanks, which trim to nothing, so the word starting at position 1100 has no
  // effect.
  EXPECT_FALSE(logic::IsServiceErrorText(logic::ServiceAnswerHead(lateColon)));
  EXPECT_EQ(logic::ServiceAnswerHead(u"Error: short"), "Error: short");
}

TEST(ServiceUrls, DefaultsFollowTheBaseUrl) {
  // The flag selects the test addresses, which lack the "-prod" ending; the key-value address is
  // the same for both.
  const logic::ServiceUrls prod = logic::DefaultServiceUrls("https://svc.example", false);
  EXPECT_EQ(prod.versionInfoUrl, "https://svc.example/api/get-version-info-prod");
  EXPECT_EQ(prod.serverListUrl, "https://svc.example/api/get-server-list-prod");
  EXPECT_EQ(prod.kvBaseUrl, "https://svc.example/api/get-kv?k=");
  const logic::ServiceUrls test = logic::DefaultServiceUrls("https://svc.example", true);
  EXPECT_EQ(test.versionInfoUrl, "https://svc.example/api/get-version-info");
  EXPECT_EQ(test.serverListUrl, "https://svc.example/api/get-server-list");
  EXPECT_EQ(test.kvBaseUrl, "https://svc.example/api/get-kv?k=");
}

class ApiUrlFile : public ::testing::Test {
 protected:
  // The starting values v0, s0 and k0 stay visible in a slot the file does not fill. A true result
  // means the file was read, not that a URL changed: a file of comments alone also gives true.
  logic::ServiceUrls Read(const std::string& content) {
    WriteBytes(dir.path() + "api_url.txt", content);
    logic::ServiceUrls urls{"v0", "s0", "k0"};
    refusals.clear();
    EXPECT_TRUE(logic::ReadApiUrlFile(os::AnsiPath(dir.path() + "api_url.txt"), urls, &refusals));
    return urls;
  }
  // Joined into one text so that "no refusals" compares with "" and a failure prints the lines
  // themselves.
  std::string Refusals() const {
    std::string text;
    for (const std::string& line : refusals) text += line + "\n";
    return text;
  }
  TempFolder dir;
  std::vector<std::string> refusals;
};

TEST_F(ApiUrlFile, MissingFileChangesNothing) {
  logic::ServiceUrls urls{"v0", "s0", "k0"};
  // Nothing has written the file in this test's new folder. The refusal list may be left out of
  // the call.
  EXPECT_FALSE(logic::ReadApiUrlFile(os::AnsiPath(dir.path() + "api_url.txt"), urls));
  EXPECT_EQ(urls.versionInfoUrl, "v0");
  EXPECT_EQ(urls.serverListUrl, "s0");
  EXPECT_EQ(urls.kvBaseUrl, "k0");
}

TEST_F(ApiUrlFile, UsedLinesReplaceInOrder) {
  struct Case {
    const char* name;
    std::string content;
    std::string v, s, k;
  };
  // Lines fill the version, server and key-value slots in that order. Comments and empty lines
  // take no slot: in "\n\nA\r\n\r\nB\nC\nD\n" the values A, B and C fill the three and D finds
  // none left. A line holding one blank does count, and its blank becomes the URL.
  const std::vector<Case> cases = {
      {"comment and two lines keep the third", "; local service\r\nhttps://h:1/v\r\nhttps://h:1/s\r\n",
       "https://h:1/v", "https://h:1/s", "k0"},
      {"empty lines skipped, fourth ignored", "\n\nA\r\n\r\nB\nC\nD\n", "A", "B", "C"},
      {"lone CR cuts the line", "A\rjunk\nB", "A", "B", "k0"},
      {"blank line is not empty", " \nB\n", " ", "B", "k0"},
      {"only comments", ";a\n;b\n", "v0", "s0", "k0"},
  };
  for (const Case& c : cases) {
    const logic::ServiceUrls urls = Read(c.content);
    EXPECT_EQ(urls.versionInfoUrl, c.v) << c.name;
    EXPECT_EQ(urls.serverListUrl, c.s) << c.name;
    EXPECT_EQ(urls.kvBaseUrl, c.k) << c.name;
    EXPECT_EQ(Refusals(), "") << c.name;
  }
}

TEST_F(ApiUrlFile, OverLongLineIsRefusedAndLogged) {
  // The longest URL that is accepted; the next string is one character longer.
  const std::string fits(255, 'a');
  const std::string tooLong(256, 'b');
  logic::ServiceUrls urls = Read(fits + "\n" + tooLong + "\nC\n");
  EXPECT_EQ(urls.versionInfoUrl, fits);
  EXPECT_EQ(urls.serverListUrl, "s0");  // refused; the line still takes its place
  EXPECT_EQ(urls.kvBaseUrl, "C");
  EXPECT_EQ(refusals, std::vector<std::string>{"api_url.txt: line 2 refused, a URL has at most 255 characters"});
}

TEST_F(ApiUrlFile, LineLongerThanTheBufferIsOneLine) {
  // 3000 characters arrive in three reads of the 1024-byte buffer; they are
  // one refused line, not three.
  const logic::ServiceUrls urls = Read(std::string(3000, 'x') + "\r\nB\r\nC\r\n");
  EXPECT_EQ(urls.versionInfoUrl, "v0");
  // Had the pieces counted as separate lines, they would have used up the three slots and B and C
  // would have been ignored.
  EXPECT_EQ(urls.serverListUrl, "B");
  EXPECT_EQ(urls.kvBaseUrl, "C");
  EXPECT_EQ(refusals, std::vector<std::string>{"api_url.txt: line 1 refused, a URL has at most 255 characters"});
}

TEST(RequestUrl, HostPortAndPath) {
  struct Case {
    std::u16string url;
    std::string host;
    long port;
    std::string path;
  };
  // A missing port becomes 443 even for http, and a missing path becomes "/". The query stays with
  // the path, and an IPv6 host keeps its brackets, so the colons inside them are not read as the
  // port separator.
  const std::vector<Case> cases = {
      {u"https://svc.example/api/get-kv?k=x", "svc.example", 443, "/api/get-kv?k=x"},
      {u"http://svc.example/a", "svc.example", 443, "/a"},  // the scheme does not matter
      {u"https://svc.example", "svc.example", 443, "/"},
      {u"https://127.0.0.1:8443/api/x", "127.0.0.1", 8443, "/api/x"},
      {u"ftp://[::1]:9000", "[::1]", 9000, "/"},
      {u"xyz://host.example:1/", "host.example", 1, "/"},
  };
  for (const Case& c : cases) {
    UnicodeString error;
    const std::optional<logic::HttpTarget> t = logic::SplitRequestUrl(c.url, error);
    // Must stop the test here, since the lines below dereference the result.
    ASSERT_TRUE(t) << rtl::Utf16ToUtf8(c.url);
    EXPECT_EQ(t->host, c.host);
    EXPECT_EQ(t->port, c.port);
    EXPECT_EQ(t->path, c.path);
    EXPECT_TRUE(error.empty());
  }
}

TEST(RequestUrl, RefusedUrlsGiveTheirErrorText) {
  // Without "://" the format itself is refused. Past that point a bad host or port gives the
  // connect error: an empty host, a port that is empty, 0, above 65535 or not all digits, a user
  // name, a query directly after the host, or an unclosed bracket.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"svc.example/api", u"Error: Invalid URL format"},
      {u"", u"Error: Invalid URL format"},
      {u"https:///api", u"Error: InternetConnect failed"},
      {u"https://svc.example:/", u"Error: InternetConnect failed"},
      {u"https://svc.example:99999/", u"Error: InternetConnect failed"},
      {u"https://svc.example:0/", u"Error: InternetConnect failed"},
      {u"https://svc.example:44x/", u"Error: InternetConnect failed"},
      {u"https://user@svc.example/", u"Error: InternetConnect failed"},
      {u"https://svc.example?k=1", u"Error: InternetConnect failed"},
      {u"https://[::1/", u"Error: InternetConnect failed"},
  };
  for (const auto& [url, text] : cases) {
    UnicodeString error;
    EXPECT_FALSE(logic::SplitRequestUrl(url, error)) << rtl::Utf16ToUtf8(url);
    EXPECT_EQ(error, text) << rtl::Utf16ToUtf8(url);
    // The fetch returns the error as if it were the answer. Its text starts with "Error:", so
    // IsServiceErrorText recognises it like an error sent by the service.
    EXPECT_EQ(logic::HttpGetText(url, u"GET", u""), text) << rtl::Utf16ToUtf8(url);
  }
}

}  // namespace
