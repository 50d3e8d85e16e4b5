/*
 * Writes server list texts to a temporary file, reads them back through ReadServerList and
 * compares the records. The cases pin down which lines are skipped, how missing fields are filled
 * and where long fields and lines are cut. A last test checks the text made from an address and a
 * number.
 */
#include "launcher/logic/manifests/server_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/os/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Server {
  int32_t id;
  std::string name;
  std::string address;
  int32_t param;
};

// The file is written in binary so that CR LF reaches the reader unchanged, and the stream's own
// block closes it, flushing the contents, before the file is opened for reading.
std::vector<Server> ParseFile(const std::string& contents) {
  const os::TempFolder dir;
  const fs::path file = fs::path(dir.path()) / logic::kServerListFileName;
  { std::ofstream(file, std::ios::binary) << contents; }
  os::File f = os::File::Open(os::NativePath(file.string()), "r");
  std::vector<Server> servers;
  for (const auto& r : logic::ReadServerList(f)) servers.push_back({r.id, r.name, r.address, r.param});
  f.Close();
  return servers;
}

// This has to be in Server's own namespace, since comparing two vectors finds it by
// argument-dependent lookup.
bool operator==(const Server& a, const Server& b) {
  return a.id == b.id && a.name == b.name && a.address == b.address && a.param == b.param;
}

void PrintTo(const Server& s, std::ostream* os) {
  *os << "{" << s.id << ", \"" << s.name << "\", \"" << s.address << "\", " << s.param << "}";
}

}  // namespace

// A line needs at least six characters, with its line end, CR LF or LF, counted as one. Missing
// fields repeat the last one present, so "5,Delta" has Delta as its address too, and its number is
// 0 because Delta does not start with digits.
TEST(ServerList, LinesAndSkips) {
  struct Case {
    const char* what;
    std::string contents;
    std::vector<Server> servers;
  };
  const std::vector<Case> cases = {
      {"CR LF lines, the last one ended", "0,Alpha,1.2.3.4,7\r\n1,Beta,5.6.7.8,9\r\n",
       {{0, "Alpha", "1.2.3.4", 7}, {1, "Beta", "5.6.7.8", 9}}},
      {"last line without line end", "0,Alpha,1.2.3.4,7\r\n1,Beta,5.6.7.8,9",
       {{0, "Alpha", "1.2.3.4", 7}, {1, "Beta", "5.6.7.8", 9}}},
      {"LF lines", "3,Gamma,host,1\n", {{3, "Gamma", "host", 1}}},
      // Four characters and CR LF read as five: skipped. Five and CR LF: taken.
      {"four characters and CR LF", "1,ab\r\n", {}},
      {"five characters and CR LF", "1,abc\r\n", {{1, "abc", "abc", 0}}},
      {"five characters unended", "1,abc", {}},
      {"six characters unended", "1,abcd", {{1, "abcd", "abcd", 0}}},
      {"comment", ";0,Alpha,1.2.3.4,7\r\n", {}},
      {"empty lines", "\r\n\r\n\n", {}},
      // Two fields: address and number come from the name, the last field.
      {"two fields", "5,Delta\r\n", {{5, "Delta", "Delta", 0}}},
      {"three fields", "6,Eps,addr\r\n", {{6, "Eps", "addr", 0}}},
      {"number with trailing text", "12x,N,A,34 \r\n", {{12, "N", "A", 34}}},
      {"empty fields", ",,,,,\r\n", {{0, "", "", 0}}},
      {"carriage return inside a line ends it", "7,Name,Addr,3\rjunk\n", {{7, "Name", "Addr", 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFile(c.contents), c.servers) << c.what;
}

// Fields are cut to 255 characters, and the field after a cut one is still read correctly, here
// the 2.
TEST(ServerList, OverlongFieldsAreCut) {
  const std::string name(300, 'n');
  const std::string address(400, 'a');
  const auto servers = ParseFile("1," + name + "," + address + ",2\r\n");
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0], (Server{1, std::string(255, 'n'), std::string(255, 'a'), 2}));

  // A line past the 1023-character buffer goes on as the next line.
  const std::string longLine = "4,N," + std::string(1100, 'b') + ",5\n";
  const auto split = ParseFile(longLine);
  ASSERT_EQ(split.size(), 2u);
  // The first 1023 characters are "4,N," and 1019 b's. The address is the last field there, so the
  // number is read from b's and gives 0.
  EXPECT_EQ(split[0], (Server{4, "N", std::string(255, 'b'), 0}));
  EXPECT_EQ(split[1], (Server{0, "5", "5", 5}));  // the rest: 81 b's, then ",5"
}

// The address and the number stand on two lines, with no line end after the number.
TEST(ServerList, IpFileText) {
  EXPECT_EQ(logic::IpFileText("1.2.3.4", 7), "1.2.3.4\n7");
  EXPECT_EQ(logic::IpFileText("", -1), "\n-1");
}
