#pragma once
// What the transfer tests share: published contents and their checksums, a
// file server scripted per route (range probe, ranges, faults on the first
// GETs), and a window that walks a one-entry table through the real
// download engine.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/launcher_fixture.h"
#include "tests/support/test_https_server.h"

namespace transfer_testing {

using Clock = std::chrono::steady_clock;

// `size` bytes that differ from seed to seed.
std::string Content(size_t size, unsigned seed);
// The file list's checksum text of `bytes`.
std::string Checksum(const std::string& bytes);

// What a faulty GET does.
enum class GetFault {
  None,
  HalfThenClose,  // half the body, then a clean close: a body shorter than its length
  HalfThenStall,  // half the body, then nothing more
  Stall,          // nothing after the headers
  ErrorStatus,    // `errorStatus` with an error page instead of the bytes
  ShiftedRange,   // a 206 that says and sends the file's first bytes whatever was asked
  DropAt,         // `dropAt` of the body, then a clean close; only GETs without If-Range
};

// How the scripted file server answers one file.
struct Script {
  int probeStatus = 206;                     // answer to the HEAD with a Range
  std::optional<std::string> acceptRanges;   // on HEAD answers; absent when empty
  bool ignoreRange = false;                  // GETs answer 200 with the whole file
  size_t extraBytes = 0;                     // GET bodies run this far past the file
  GetFault fault = GetFault::None;
  int faultyGets = 0;                        // the first this many GETs carry the fault; -1: all
  int errorStatus = 404;
  std::optional<size_t> headLength;          // HEAD answers announce this length (the file changed since)
  // The file's ETag on every answer; a GET whose If-Range names another
  // gets the whole file (200), as a server whose file changed answers.
  std::optional<std::string> etag;
  // GETs take every If-Range for another version's, as when the file
  // changed between the HEAD and the GET.
  bool staleIfRange = false;
  double dropAt = 0.5;                       // for GetFault::DropAt
  // While set, GETs with If-Range get a 503 (a server that fails the
  // resumes of a try).
  std::shared_ptr<std::atomic<bool>> failResumes;
  // GETs whose range starts at this byte send their bodies slowly, 16 KiB
  // every `slowPieceMs`: one slow connection among fast ones.
  std::optional<size_t> slowFrom;
  int slowPieceMs = 20;
  // Counts the bytes those slow bodies sent.
  std::shared_ptr<std::atomic<int64_t>> slowBytesServed = std::make_shared<std::atomic<int64_t>>(0);
  // Counts the bytes of the 2xx bodies sent.
  std::shared_ptr<std::atomic<int64_t>> bytesServed = std::make_shared<std::atomic<int64_t>>(0);
};

Script Drops(int n);
Script AcceptRanges(int probeStatus, std::string value);
Script LongBody(size_t extra);
Script IgnoresRange();
Script Stalls();
Script Faulty(GetFault fault, int faultyGets);
// Every GET that is not a resume drops at `fraction` of its body; with
// `resumesFail` the resumes fail too until the flag goes down.
Script DropsAt(double fraction, bool resumesFail);

// The range of a "bytes=A-B" request header, the end clamped to the file.
bool ParseRange(const std::string& header, size_t size, size_t& first, size_t& last);

void ServeScripted(testing_support::TestHttpsServer& server, const std::string& route, const std::string& content,
                   const Script& script);

class TransferTest : public LauncherTest {
 protected:
  // The window with its timers parked, ready for walks started by hand.
  TForm2& Walker();
  // Starts a walk over one entry for `content` at `url`.
  void StartEntryAt(TForm2& f, const std::string& url, const std::u16string& name, const std::string& content,
                    bool needVerify = true);
  // The same at `route` of the test server (under `scheme`).
  void StartEntry(TForm2& f, const std::string& route, const std::u16string& name, const std::string& content,
                  bool needVerify = true, const std::string& scheme = "https");
  // Serves the main loop (and ticks the step timer while a step waits)
  // until `done` or `limit` has passed. `betweenTries` runs whenever the
  // walk waits for the next try of an entry.
  bool RunUntil(TForm2& f, const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::function<void()>& betweenTries = {});
  bool WalkEnds(TForm2& f, std::chrono::milliseconds limit = std::chrono::seconds(30));
  std::vector<std::string> RangesAsked(const std::string& route) const;
  // The If-Range headers of those GETs, empty where there was none.
  std::vector<std::string> IfRangesAsked(const std::string& route) const;

  testing_support::TestHttpsServer server_;
};

}  // namespace transfer_testing
