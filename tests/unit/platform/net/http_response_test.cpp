// Reading an answer's headers, and the URL the client really asks for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/net/url.h"

namespace {

// The tested value comes first under an oddly cased name, with a valid 7 behind it. A refused
// value must give nothing, not fall through to the second header.
TEST(HttpResponse, ContentLengthIsANumberOrNothing) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"0", 0},
      {"300000", 300000},
      {"9223372036854775807", INT64_C(9223372036854775807)},
      {"9223372036854775808", std::nullopt},  // past 63 bits: refused, never wrapped
      {"-1", std::nullopt},
      {"-0", std::nullopt},  // a sign is no length, not even before a zero
      {"+5", std::nullopt},
      {"12abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    net::HttpResponse response;
    response.headers = {{"Accept-Ranges", "bytes"}, {"content-LENGTH", value}, {"Content-Length", "7"}};
    EXPECT_EQ(response.ContentLength(), expected) << value;
  }
  EXPECT_EQ(net::HttpResponse().ContentLength(), std::nullopt);
}

// Names must match in full: "Content" does not find Content-Range.
TEST(HttpResponse, HeadersAreFoundIgnoringCaseFirstOneWins) {
  const std::vector<net::HttpHeader> headers = {{"X-A", "1"}, {"x-a", "2"}, {"Content-Range", "bytes 0-1/9"}};
  EXPECT_EQ(net::FindHeader(headers, "x-A"), "1");
  EXPECT_EQ(net::FindHeader(headers, "CONTENT-RANGE"), "bytes 0-1/9");
  EXPECT_EQ(net::FindHeader(headers, "Content"), std::nullopt);
}

// A new status line drops the headers gathered so far, so X-Interim of the 100 answer is gone. A
// line that begins with a blank continues the value before it, and a line without a colon is
// skipped, which leaves three headers.
TEST(HttpResponse, HeaderLinesKeepTheLastAnswersHeadersTrimmedAndFolded) {
  net::HttpResponse response;
  const std::vector<std::pair<std::string, bool>> lines = {
      {"HTTP/1.1 100 Continue\r\n", true},  {"X-Interim: 1\r\n", false},
      {"\r\n", false},                      {"HTTP/1.1 206 Partial Content\r\n", true},
      {"Content-Range :  bytes 0-9/10 \r\n", false}, {"X-Long: one\r\n", false},
      {"\t two \r\n", false},              {"no colon here\r\n", false},
      {"Content-Length:\r\n", false},      {" 5\r\n", false},
  };
  // The result is true for a status line alone. The order matters, as folding adds to the previous
  // header.
  for (const auto& [line, starts] : lines) EXPECT_EQ(net::TakeHeaderLine(response, line), starts) << line;
  EXPECT_EQ(response.status, 206);
  EXPECT_TRUE(response.answerStarted);
  ASSERT_EQ(response.headers.size(), 3u);
  EXPECT_EQ(response.headers[0].name, "Content-Range");
  EXPECT_EQ(response.headers[0].value, "bytes 0-9/10");
  EXPECT_EQ(response.headers[1].value, "one two");
  // A value that starts on the next line gets no blank in front.
  EXPECT_EQ(response.ContentLength(), 5);
}

// Bytes are encoded one at a time, so a three-byte character gives three escapes. The query marks
// and an existing %41 stay as they are, which avoids encoding twice.
TEST(RequestTarget, PathBytesThatAUrlCannotCarryAreEncoded) {
  EXPECT_EQ(net::TlsUrl({"svc.example", 443, "/a b/\xE4\xB8\xAD?k=1&x=%41"}),
            "https://svc.example:443/a%20b/%E4%B8%AD?k=1&x=%41");
  // An IPv6 host keeps its brackets, which separate it from the port.
  EXPECT_EQ(net::TlsUrl({"[::1]", 8443, "/\x7F\t"}), "https://[::1]:8443/%7F%09");
}

}  // namespace
