// The transfer fault matrix: every way a server or the network fails the
// transfer of one file, run through the real download engine (range probe,
// HEAD, parts, completion, the walk's tries), with one part and with
// several. Each row says how the walk must end. After every try and at the
// end of every row the file under its real name is absent, the old bytes or
// the published bytes, and nothing else lies beside it: between tries the
// kept bytes of an unfinished transfer and their record may, at the end
// they are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/logic/download/download_thread.h"
#include "tests/component/download/transfer_fixture.h"
#include "tests/support/fault_peer.h"

namespace {

using namespace transfer_testing;
using testing_support::FaultPeer;
using testing_support::PeerEnd;
using testing_support::PeerReply;
using testing_support::PeerRequest;

enum class Outcome {
  Accepted,             // the first try brings the file
  RetriedThenAccepted,  // failed tries, then the file
  RetriedUntilClosed,   // tried again and again until the player closes the window
  ErrorBoxAndClose,     // an error box, and the window closes
};

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Accepted: return "accepted";
    case Outcome::RetriedThenAccepted: return "retried, then accepted";
    case Outcome::RetriedUntilClosed: return "retried until closed";
    case Outcome::ErrorBoxAndClose: return "error box and close";
  }
  return "?";
}

// Where the row's file comes from.
enum class Source {
  Scripted,           // the test server, by the row's script
  Peer,               // the raw fault peer, by the row's peer fault
  Refused,            // a loopback port nobody listens on
  RedirectElsewhere,  // the test server redirects to another host that has the file
  RedirectUntrusted,  // ... to another host whose certificate names a third
  RedirectPlain,      // ... to another host over plain http
};

// What the raw peer does to a faulty GET.
enum class PeerFault {
  ResetBeforeHeaders,  // reads the request, then resets the connection
  ResetHalfway,        // headers and half the body, then a reset
  LongerThanLength,    // more bytes than Content-Length says, then a clean close
  Endless,             // no length, the part's bytes, then junk until the client leaves
  NotFound,            // a 404 page to every request, without Accept-Ranges (as nginx answers)
};

struct Row {
  const char* fault;
  Outcome expected;
  Source source = Source::Scripted;
  int parts = 1;
  bool needVerify = true;
  Script script{};
  PeerFault peerFault = PeerFault::ResetBeforeHeaders;
  int faultyGets = -1;              // for the peer: the first this many GETs; -1: all
  long idleMs = 0;                  // a short stall limit for the row's parts (kShortStallMs)
  std::vector<std::string> ranges{};  // the GETs' ranges in any order, when given
  const char* logHas = nullptr;     // why the tries failed, as the error log says
  long serverExtra = 0;             // the server's file runs this far past the listed one (negative: short of it)
  bool noGets = false;              // the transfer is refused before any GET
};

constexpr size_t kSize = 300001;
// Short enough to keep the stalled rows quick, long enough that a sound
// answer is never taken for a stall on a machine loaded well past its
// processors (300 ms were too short for a ThreadSanitizer build there).
constexpr long kShortStallMs = 1000;
const std::string kWhole = "bytes=0-" + std::to_string(kSize);
const std::vector<std::string> kFourParts = {"bytes=0-75000", "bytes=75000-150000", "bytes=150000-225000",
                                             "bytes=225000-300001"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The GETs of a transfer whose first GETs (`first`) drop at `fraction` of
// their bodies, each then asked `resumes` times for the rest of its part.
std::vector<std::string> DroppedRanges(const std::vector<std::string>& first, double fraction, int resumes) {
  std::vector<std::string> ranges = first;
  for (const std::string& range : first) {
    size_t from = 0, to = 0;
    ParseRange(range, kSize, from, to);
    const size_t sent = static_cast<size_t>(static_cast<double>(to - from + 1) * fraction);
    const std::string rest = "bytes=" + std::to_string(from + sent) + range.substr(range.find('-'));
    for (int i = 0; i < resumes; ++i) ranges.push_back(rest);
  }
  return ranges;
}

Script WithProbe(int status) {
  Script s;
  s.probeStatus = status;
  return s;
}
Script HeadSays(size_t length) {
  Script s;
  s.headLength = length;
  return s;
}
Script ErrorGets(int status, int n) {
  Script s = Faulty(GetFault::ErrorStatus, n);
  s.errorStatus = status;
  return s;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {.fault = "connection refused", .expected = Outcome::RetriedUntilClosed, .source = Source::Refused,
       .logHas = "Couldn't connect to server"},
      {.fault = "reset before the headers",
       .expected = Outcome::RetriedThenAccepted,
       .source = Source::Peer,
       .peerFault = PeerFault::ResetBeforeHeaders,
       .faultyGets = 2,
       .logHas = "send failed, status 0, 0 of 300001 bytes"},
      {.fault = "reset before the headers, four parts",
       .expected = Outcome::RetriedThenAccepted,
       .source = Source::Peer,
       .parts = 4,
       .peerFault = PeerFault::ResetBeforeHeaders,
       .faultyGets = 2,
       .logHas = "send failed, status 0, 0 of 75000 bytes"},
      // A connection that breaks in the middle of a body is asked again
      // for the rest at once, within the same try.
      {.fault = "reset halfway through the body",
       .expected = Outcome::Accepted,
       .source = Source::Peer,
       .peerFault = PeerFault::ResetHalfway,
       .faultyGets = 2,
       .logHas = "receive failed, status 206"},
      {.fault = "reset halfway, four parts, even unchecked",
       .expected = Outcome::Accepted,
       .source = Source::Peer,
       .parts = 4,
       .needVerify = false,
       .peerFault = PeerFault::ResetHalfway,
       // Two, as in the rows above: a reset may drop the bytes it came
       // after, and three faulty GETs could all be one slow part's, which
       // is three reconnects without a byte and a failed try.
       .faultyGets = 2,
       .logHas = "receive failed, status 206"},
      {.fault = "a body shorter than its length",
       .expected = Outcome::Accepted,
       .script = Drops(2),
       .ranges = {kWhole, "bytes=150000-300001", "bytes=225000-300001"},
       .logHas = "bytes remaining to read"},
      {.fault = "a body shorter than its length, entry without a check",
       .expected = Outcome::Accepted,
       .needVerify = false,
       .script = Drops(1),
       .ranges = {kWhole, "bytes=150000-300001"},
       .logHas = "bytes remaining to read"},
      {.fault = "a body shorter than its length, four parts",
       .expected = Outcome::Accepted,
       .parts = 4,
       .script = Drops(2),
       .logHas = "bytes remaining to read"},
      {.fault = "a body that stalls halfway",
       .expected = Outcome::Accepted,
       .script = Faulty(GetFault::HalfThenStall, 1),
       .idleMs = kShortStallMs,
       .ranges = {kWhole, "bytes=150000-300001"},
       .logHas = "receive timed out, status 206, 150000 of 300001 bytes"},
      {.fault = "bodies that stall after the headers, four parts",
       .expected = Outcome::Accepted,
       .parts = 4,
       .needVerify = false,
       .script = Faulty(GetFault::Stall, 2),
       .idleMs = kShortStallMs,
       .logHas = "receive timed out, status 206, 0 of 75000 bytes"},
      {.fault = "a body longer than its Content-Length",
       .expected = Outcome::Accepted,
       .source = Source::Peer,
       .peerFault = PeerFault::LongerThanLength},
      {.fault = "bodies longer than their Content-Length, four parts",
       .expected = Outcome::Accepted,
       .source = Source::Peer,
       .parts = 4,
       .peerFault = PeerFault::LongerThanLength},
      {.fault = "a length and body that run past the file's end",
       .expected = Outcome::Accepted,
       .script = LongBody(5000),
       .ranges = {kWhole}},
      {.fault = "a wrong Content-Range, four parts",
       .expected = Outcome::RetriedThenAccepted,
       .parts = 4,
       .script = Faulty(GetFault::ShiftedRange, 4),
       .logHas = "Content-Range bytes 0-75000/300001 does not fit the part"},
      {.fault = "a wrong Content-Range, four parts, entry without a check",
       .expected = Outcome::RetriedThenAccepted,
       .parts = 4,
       .needVerify = false,
       .script = Faulty(GetFault::ShiftedRange, 4),
       .logHas = "Content-Range bytes 0-75000/300001 does not fit the part"},
      {.fault = "200 instead of 206", .expected = Outcome::Accepted, .script = IgnoresRange(), .ranges = {kWhole}},
      {.fault = "200 instead of 206, four parts: fetched again as one part",
       .expected = Outcome::Accepted,
       .parts = 4,
       .script = IgnoresRange(),
       .ranges = Join(kFourParts, {kWhole})},
      {.fault = "404 to every request",
       .expected = Outcome::ErrorBoxAndClose,
       .source = Source::Peer,
       .peerFault = PeerFault::NotFound},
      {.fault = "404 to the GETs", .expected = Outcome::RetriedThenAccepted, .script = ErrorGets(404, 2),
       .logHas = "status 404, 0 of 300001 bytes"},
      {.fault = "500 to the range probe", .expected = Outcome::RetriedUntilClosed, .script = WithProbe(500),
       .logHas = "failed: no failure, status 500"},
      {.fault = "500 to the GETs, four parts, entry without a check",
       .expected = Outcome::RetriedThenAccepted,
       .parts = 4,
       .needVerify = false,
       .script = ErrorGets(500, 2),
       .logHas = "status 500, 0 of 75000 bytes"},
      {.fault = "an endless body",
       .expected = Outcome::Accepted,
       .source = Source::Peer,
       .peerFault = PeerFault::Endless},
      {.fault = "endless bodies, four parts",
       .expected = Outcome::Accepted,
       .source = Source::Peer,
       .parts = 4,
       .peerFault = PeerFault::Endless},
      {.fault = "a redirect to another host", .expected = Outcome::Accepted, .source = Source::RedirectElsewhere},
      {.fault = "a redirect to another host, four parts",
       .expected = Outcome::Accepted,
       .source = Source::RedirectElsewhere,
       .parts = 4},
      {.fault = "a redirect to a host that cannot prove its name",
       .expected = Outcome::RetriedUntilClosed,
       .source = Source::RedirectUntrusted,
       .logHas = "no alternative certificate subject name matches target host name 'localhost'"},
      {.fault = "a redirect to another host over plain http",
       .expected = Outcome::RetriedUntilClosed,
       .source = Source::RedirectPlain,
       .logHas = "Protocol \"http\" not supported"},
      // The listed size is the truth: a server whose file has another
      // length gets no byte written, whatever it announces or sends.
      {.fault = "a length that differs from the listed size",
       .expected = Outcome::RetriedUntilClosed,
       .logHas = "refused: the server announces 300002 bytes, the list says 300001",
       .serverExtra = 1,
       .noGets = true},
      {.fault = "a length that differs from the listed size, four parts",
       .expected = Outcome::RetriedUntilClosed,
       .parts = 4,
       .logHas = "refused: the server announces 300000 bytes, the list says 300001",
       .serverExtra = -1,
       .noGets = true},
      {.fault = "a 206 whose total differs from the listed size",
       .expected = Outcome::RetriedUntilClosed,
       .script = HeadSays(kSize),
       .logHas = "Content-Range bytes 0-300001/300002 does not fit the part",
       .serverExtra = 1},
      {.fault = "a 206 whose total differs from the listed size, four parts",
       .expected = Outcome::RetriedUntilClosed,
       .parts = 4,
       .script = HeadSays(kSize),
       .logHas = "Content-Range bytes 225000-300001/300002 does not fit the part",
       .serverExtra = 1},
      {.fault = "a file list longer than any list",
       .expected = Outcome::RetriedUntilClosed,
       .needVerify = false,
       .logHas = "refused: the server announces 17077218 bytes, more than a file list holds (16777216)",
       .serverExtra = (16L << 20) + 1,
       .noGets = true},
      // Resume: a connection dropped at 10 %, 50 % or 99 % of each part's
      // body; the rest is asked for with If-Range at once, or, where the
      // server fails those requests, by the next try from the kept bytes
      // and their record. Either way no byte is fetched twice.
      {.fault = "dropped at 50 %, asked again at once",
       .expected = Outcome::Accepted,
       .script = DropsAt(0.5, false),
       .ranges = DroppedRanges({kWhole}, 0.5, 1),
       .logHas = "asked again from byte 150000"},
      {.fault = "dropped at 50 %, four parts, asked again at once",
       .expected = Outcome::Accepted,
       .parts = 4,
       .script = DropsAt(0.5, false),
       .ranges = DroppedRanges(kFourParts, 0.5, 1)},
      {.fault = "dropped at 10 %, resumed by the next try",
       .expected = Outcome::RetriedThenAccepted,
       .script = DropsAt(0.1, true),
       .ranges = DroppedRanges({kWhole}, 0.1, 2),
       .logHas = "resumed: 30000 of 300001 bytes kept"},
      {.fault = "dropped at 50 %, resumed by the next try",
       .expected = Outcome::RetriedThenAccepted,
       .script = DropsAt(0.5, true),
       .ranges = DroppedRanges({kWhole}, 0.5, 2),
       .logHas = "resumed: 150000 of 300001 bytes kept"},
      {.fault = "dropped at 99 %, resumed by the next try",
       .expected = Outcome::RetriedThenAccepted,
       .script = DropsAt(0.99, true),
       .ranges = DroppedRanges({kWhole}, 0.99, 2),
       .logHas = "resumed: 297000 of 300001 bytes kept"},
      {.fault = "dropped at 10 %, four parts, resumed by the next try",
       .expected = Outcome::RetriedThenAccepted,
       .parts = 4,
       .script = DropsAt(0.1, true),
       .ranges = DroppedRanges(kFourParts, 0.1, 2)},
      {.fault = "dropped at 50 %, four parts, resumed by the next try",
       .expected = Outcome::RetriedThenAccepted,
       .parts = 4,
       .script = DropsAt(0.5, true),
       .ranges = DroppedRanges(kFourParts, 0.5, 2)},
      {.fault = "dropped at 99 %, four parts, resumed by the next try, entry without a check",
       .expected = Outcome::RetriedThenAccepted,
       .parts = 4,
       .needVerify = false,
       .script = DropsAt(0.99, true),
       .ranges = DroppedRanges(kFourParts, 0.99, 2)},
      // No fault: what a sound server gets, as the baseline of the table.
      {.fault = "none, a 206 to the probe without Accept-Ranges", .expected = Outcome::Accepted, .ranges = {kWhole}},
      {.fault = "none, Accept-Ranges on a 200 to the probe",
       .expected = Outcome::Accepted,
       .script = AcceptRanges(200, "bytes"),
       .ranges = {kWhole}},
      {.fault = "none, four parts cover the file once",
       .expected = Outcome::Accepted,
       .parts = 4,
       .ranges = kFourParts},
      // A server without ranges: AServerWithoutRangesShowsTheErrorAndClosesTheWindow
      // (transfer_test.cpp); a part stalled for the full 30 s:
      // AStalledTransferFailsAfterThirtySecondsIsTriedAgainAndClosingAbortsIt.
  };
  return rows;
}

std::string PeerHead(const char* status, const std::vector<std::string>& headers) {
  std::string head = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/octet-stream\r\n";
  for (const std::string& h : headers) head += h + "\r\n";
  return head + "Connection: close\r\n\r\n";
}

PeerReply Reply(std::string bytes, PeerEnd end = PeerEnd::Close, std::string repeat = std::string()) {
  PeerReply reply;
  reply.bytes = std::move(bytes);
  reply.end = end;
  reply.repeat = std::move(repeat);
  return reply;
}

// The raw peer's answers: a sound range server except for the faulty GETs.
PeerReply AnswerFromPeer(const PeerRequest& request, const std::string& content, PeerFault fault, bool faulty) {
  const std::string total = std::to_string(content.size());
  if (fault == PeerFault::NotFound) {
    const std::string& page = testing_support::TestHttpsServer::NotFoundPage();
    const std::string head = PeerHead("404 Not Found", {"Content-Length: " + std::to_string(page.size())});
    return Reply(request.method == "HEAD" ? head : head + page);
  }
  if (request.method == "HEAD") {
    if (!request.Header("Range").empty()) {
      return Reply(PeerHead("206 Partial Content", {"Content-Range: bytes 0-1/" + total, "Content-Length: 2"}));
    }
    return Reply(PeerHead("200 OK", {"Accept-Ranges: bytes", "Content-Length: " + total}));
  }
  size_t first = 0, last = content.size() - 1;
  ParseRange(request.Header("Range"), content.size(), first, last);
  const std::string body = content.substr(first, last - first + 1);
  const std::string range = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total;
  const std::string head = PeerHead("206 Partial Content", {range, "Content-Length: " + std::to_string(body.size())});
  if (!faulty) return Reply(head + body);
  switch (fault) {
    case PeerFault::ResetBeforeHeaders:
    case PeerFault::NotFound:
      return Reply("", PeerEnd::Reset);
    case PeerFault::ResetHalfway:
      return Reply(head + body.substr(0, body.size() / 2), PeerEnd::Reset);
    case PeerFault::LongerThanLength:
      return Reply(head + body + std::string(5000, 'X'));
    case PeerFault::Endless:
      return Reply(PeerHead("206 Partial Content", {range}) + body, PeerEnd::Endless, std::string(64 * 1024, 'X'));
  }
  return Reply(head + body);
}

// Figures of the whole matrix, printed when the suite ends.
struct Tally {
  int rows = 0;
  int tries = 0;
  int filesChecked = 0;
  int filesWrong = 0;
};
Tally gTally;

// Reads a file again and again on a thread of its own while a row runs, so
// that a wrong state between two looks at it from the main loop shows too.
class FileWatcher {
 public:
  FileWatcher(std::string path, std::string old, std::string published)
      : path_(std::move(path)), old_(std::move(old)), published_(std::move(published)), thread_([this] { Watch(); }) {}
  ~FileWatcher() { Stop(); }
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Looks() const { return looks_; }
  int Wrong() const { return wrong_; }

 private:
  void Watch() {
    while (!stop_) {
      std::ifstream in(path_, std::ios::binary);
      if (in) {
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes != old_ && bytes != published_) ++wrong_;
      }
      ++looks_;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  const std::string path_;
  const std::string old_;
  const std::string published_;
  std::atomic<bool> stop_{false};
  std::atomic<int> looks_{0};
  std::atomic<int> wrong_{0};
  std::thread thread_;
};

constexpr char kGameFolder[] = "data/maps";
constexpr char kGameFile[] = "data/maps/a.bin";

class TransferFaultMatrix : public TransferTest, public ::testing::WithParamInterface<size_t> {
 protected:
  static void TearDownTestSuite() {
    std::printf("fault matrix: %d rows run, %d tries, %d file states checked, %d wrong\n", gTally.rows,
                gTally.tries, gTally.filesChecked, gTally.filesWrong);
  }

  // The game file is absent, the old or the published bytes, and nothing
  // else (no part file, no temporary file) lies in its folder; with
  // `keptAllowed`, but for the kept bytes of its unfinished transfer and
  // their record.
  void CheckGameFiles(const std::string& when, bool keptAllowed = false) {
    ++gTally.filesChecked;
    std::string wrong;
    if (Exists(kGameFile)) {
      const std::string bytes = ReadFile(kGameFile);
      if (bytes != old_ && bytes != content_) {
        wrong = std::to_string(bytes.size()) + " bytes that are neither the old nor the published file";
      }
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Path(kGameFolder), ec)) {
      const std::string name = entry.path().filename().string();
      if (keptAllowed && (name == ".a.bin.~kept" || name == ".a.bin.~kept.rec")) continue;
      if (name != "a.bin") wrong += " and a stray " + name;
    }
    if (!wrong.empty()) {
      ++gTally.filesWrong;
      ADD_FAILURE() << when << ": " << kGameFile << " holds " << wrong;
    }
  }

  int Tries() {
    int tries = 0;
    for (const std::string& line : ConsoleLines()) tries += line.rfind("下载线程完毕", 0) == 0 ? 1 : 0;
    return tries;
  }

  // The GETs' ranges, at the test server or the peer.
  std::vector<std::string> RowRangesAsked() const {
    std::vector<std::string> ranges = RangesAsked("/files/a.bin");
    if (peer_) {
      for (const PeerRequest& r : peer_->Requests()) {
        if (r.method == "GET") ranges.push_back(r.Header("Range"));
      }
    }
    return ranges;
  }

  // The address of the row's file, with its server set up.
  std::string Serve(const Row& row) {
    const std::string route = "/files/a.bin";
    switch (row.source) {
      case Source::Scripted: {
        const std::string served =
            row.serverExtra < 0 ? content_.substr(0, content_.size() - static_cast<size_t>(-row.serverExtra))
                                : content_ + std::string(static_cast<size_t>(row.serverExtra), 'X');
        ServeScripted(server_, route, served, row.script);
        return server_.Url(route);
      }
      case Source::Peer: {
        auto gets = std::make_shared<std::atomic<int>>(0);
        peer_ = std::make_unique<FaultPeer>([this, row, gets](const PeerRequest& request) {
          const bool faulty = request.method == "GET" && (row.faultyGets < 0 || (*gets)++ < row.faultyGets);
          return AnswerFromPeer(request, content_, row.peerFault, faulty);
        });
        return peer_->Url(route);
      }
      case Source::Refused:
        return "https://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()) + route;
      case Source::RedirectElsewhere:
      case Source::RedirectUntrusted:
      case Source::RedirectPlain: {
        elsewhere_ = std::make_unique<testing_support::TestHttpsServer>(
            row.source == Source::RedirectUntrusted ? testing_support::ServerCertificate::OtherHost
                                                    : testing_support::ServerCertificate::Loopback);
        elsewhere_->ServeBytes("/moved/a.bin", content_);
        // Another host name for the same loopback address; the plain
        // address would not even reach the TLS-only server.
        const std::string scheme = row.source == Source::RedirectPlain ? "http" : "https";
        const std::string target =
            scheme + "://localhost:" + std::to_string(elsewhere_->Port()) + "/moved/a.bin";
        server_.Route(route, [target](const httplib::Request& req, httplib::Response& res) {
          const_cast<httplib::Request&>(req).ranges.clear();
          res.set_redirect(target);
        });
        return server_.Url(route);
      }
    }
    return std::string();
  }

  void TearDown() override { logic::TDownloadThread::SetIdleTimeoutForTests(0); }

  std::string old_ = Content(kSize + 17, 1000);
  std::string content_ = Content(kSize, 1001);
  std::unique_ptr<FaultPeer> peer_;
  std::unique_ptr<testing_support::TestHttpsServer> elsewhere_;
};

TEST_P(TransferFaultMatrix, EndsAsTheRowSaysAndNeverLeavesAWrongFile) {
  const Row& row = Rows()[GetParam()];
  SCOPED_TRACE(std::string(row.fault) + " -> " + OutcomeName(row.expected));
  ++gTally.rows;
  logic::TDownloadThread::SetIdleTimeoutForTests(row.idleMs);
  WriteFile(kGameFile, old_);
  if (row.script.failResumes) *row.script.failResumes = true;
  *row.script.bytesServed = 0;
  TForm2& f = Walker();
  f.walk.downloadParts = row.parts;
  FileWatcher watcher(Path(kGameFile), old_, content_);
  StartEntryAt(f, Serve(row), u"data\\maps\\a.bin", content_, row.needVerify);

  const auto betweenTries = [this, &row] {
    CheckGameFiles("between tries", true);
    // The server takes resumes again from the next try on.
    if (row.script.failResumes) *row.script.failResumes = false;
  };
  switch (row.expected) {
    case Outcome::Accepted:
    case Outcome::RetriedThenAccepted:
      ASSERT_TRUE(RunUntil(f, [&f] { return f.walk.downloadIdle && f.stateDelayTicks == 2; }, std::chrono::seconds(30),
                           betweenTries));
      EXPECT_EQ(f.walk.fileIndex, 1);
      EXPECT_TRUE(ReadFile(kGameFile) == content_) << "the file is not the published one";
      if (row.expected == Outcome::Accepted) {
        EXPECT_EQ(Tries(), 1);
      } else {
        EXPECT_GE(Tries(), 2);
      }
      EXPECT_TRUE(BoxLines().empty());
      break;
    case Outcome::RetriedUntilClosed:
      ASSERT_TRUE(RunUntil(f, [this] { return Tries() >= 3; }, std::chrono::seconds(30), betweenTries));
      f.FormClose();
      EXPECT_TRUE(f.walk.downloadIdle);
      EXPECT_EQ(f.walk.fileIndex, 0);
      EXPECT_TRUE(BoxLines().empty());
      break;
    case Outcome::ErrorBoxAndClose:
      ASSERT_TRUE(RunUntil(f, [&f] { return f.Closed(); }, std::chrono::seconds(10), betweenTries))
          << ::testing::PrintToString(ConsoleLines());
      EXPECT_TRUE(f.ClosedByError());
      EXPECT_EQ(BoxLines(), std::vector<std::string>{
                                "[错误] Download file not find error !, Please contact the development manage！ "});
      EXPECT_EQ(Tries(), 0);
      EXPECT_TRUE(RowRangesAsked().empty());
      EXPECT_EQ(ReadFile(kGameFile), old_) << "a file the server never sent changed";
      break;
  }
  gTally.tries += Tries();
  if (row.logHas != nullptr) {
    EXPECT_NE(ReadFile("ComboError.log").find(row.logHas), std::string::npos) << ReadFile("ComboError.log");
  }
  watcher.Stop();
  gTally.filesChecked += watcher.Looks();
  gTally.filesWrong += watcher.Wrong();
  EXPECT_EQ(watcher.Wrong(), 0) << "of " << watcher.Looks() << " looks while the row ran";
  CheckGameFiles("at the end");
  if (row.noGets) {
    EXPECT_TRUE(RowRangesAsked().empty()) << ::testing::PrintToString(RowRangesAsked());
  }
  if (!row.ranges.empty()) {
    std::vector<std::string> ranges = RowRangesAsked();
    std::vector<std::string> expected = row.ranges;
    std::sort(ranges.begin(), ranges.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ranges, expected);
  }
  if (row.script.fault == GetFault::DropAt) {
    // Every request past a part's first carried the file's validator, and
    // no byte was sent twice (a part's range reaches the next part's first
    // byte, which it does not keep).
    const std::vector<std::string> ifRanges = IfRangesAsked("/files/a.bin");
    EXPECT_EQ(static_cast<size_t>(std::count(ifRanges.begin(), ifRanges.end(), *row.script.etag)),
              ifRanges.size() - static_cast<size_t>(row.parts))
        << ::testing::PrintToString(ifRanges);
    EXPECT_LE(row.script.bytesServed->load(), static_cast<int64_t>(kSize) + row.parts);
  }
}

std::string RowName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  for (char c : std::string(Rows()[info.param].fault)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return std::to_string(info.param) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Rows, TransferFaultMatrix, ::testing::Range<size_t>(0, Rows().size()), RowName);

}  // namespace
