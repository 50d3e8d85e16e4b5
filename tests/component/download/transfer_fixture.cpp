#include "tests/component/download/transfer_fixture.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "launcher/logic/manifests/file_checks.h"

namespace transfer_testing {

// The same size and seed give the same bytes on each run, so a test can rebuild a file instead of
// storing it. Different seeds keep an old file distinguishable from the published one.
std::string Content(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned x = seed;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

std::string Checksum(const std::string& bytes) {
  // The sum may wrap on a large file without harm: 256 divides the range of unsigned, so the
  // remainder stays right.
  unsigned sum = 0;
  for (unsigned char c : bytes) sum += c;
  return logic::ChecksumText(static_cast<int32_t>(sum % 256));
}

Script Drops(int n) { return Faulty(GetFault::HalfThenClose, n); }
Script AcceptRanges(int probeStatus, std::string value) {
  Script s;
  s.probeStatus = probeStatus;
  s.acceptRanges = std::move(value);
  return s;
}
Script LongBody(size_t extra) {
  Script s;
  s.extraBytes = extra;
  return s;
}
Script IgnoresRange() {
  Script s;
  s.ignoreRange = true;
  return s;
}
Script Stalls() { return Faulty(GetFault::Stall, -1); }
// A negative `faultyGets` makes each GET faulty; otherwise only the first that many to arrive are,
// whichever parts they belong to.
Script Faulty(GetFault fault, int faultyGets) {
  Script s;
  s.fault = fault;
  s.faultyGets = faultyGets;
  return s;
}

Script DropsAt(double fraction, bool resumesFail) {
  Script s = Faulty(GetFault::DropAt, -1);
  s.dropAt = fraction;
  // Resumes depend on this: ServeScripted answers an If-Range with a partial body only when it
  // equals the ETag.
  s.etag = "\"5f3a-24a41\"";
  // Shared, so that clearing the flag in the test also reaches the copy the route handler holds.
  if (resumesFail) s.failResumes = std::make_shared<std::atomic<bool>>(true);
  return s;
}

// Both ends are inclusive, and an end past the file is cut to its last byte: "bytes=0-300001" of
// 300001 bytes gives 0 to 300000. Without the "bytes=" prefix it returns false and leaves `first`
// and `last` as they were.
bool ParseRange(const std::string& header, size_t size, size_t& first, size_t& last) {
  if (header.rfind("bytes=", 0) != 0) return false;
  const size_t dash = header.find('-');
  first = std::stoull(header.substr(6, dash - 6));
  last = dash + 1 < header.size() ? std::stoull(header.substr(dash + 1)) : size - 1;
  if (last > size - 1) last = size - 1;
  return first <= last;
}

namespace {

void AnswerHead(const httplib::Request& req, httplib::Response& res, const std::string& content,
                const Script& script) {
  if (script.acceptRanges) res.set_header("Accept-Ranges", *script.acceptRanges);
  if (script.etag) res.set_header("ETag", *script.etag);
  const bool probe = req.has_header("Range");
  res.status = probe ? script.probeStatus : 200;
  // `headLength` can only shorten the announced length, as substr stops at the end of the content.
  // With 300002 bytes served and a headLength of 300001, HEAD agrees with the list and only the
  // GET's Content-Range shows the real size.
  const std::string announced = content.substr(0, script.headLength.value_or(content.size()));
  if (res.status == 206) res.set_header("Content-Range", "bytes 0-1/" + std::to_string(announced.size()));
  res.set_content(res.status == 206 ? announced.substr(0, 2) : announced, "application/octet-stream");
}

void SetContentRange(httplib::Response& res, size_t first, size_t last, size_t size) {
  res.set_header("Content-Range",
                 "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
}

// A body the library starts and then breaks off: half of it (or `dropAt`
// of it) and a close, or half or nothing and a stall until the server goes
// away.
void AnswerBroken(testing_support::TestHttpsServer& server, httplib::Response& res, std::string body,
                  GetFault fault, const Script& script) {
  // The fraction is rounded down: 0.99 of 300001 bytes sends 297000, and half of them 150000.
  const size_t sent = fault == GetFault::DropAt ? static_cast<size_t>(static_cast<double>(body.size()) * script.dropAt)
                                                : body.size() / 2;
  res.set_content_provider(body.size(), "application/octet-stream",
                           [&server, body, fault, sent, served = script.bytesServed](size_t offset, size_t,
                                                                                    httplib::DataSink& sink) {
                             // The library calls the provider again with the offset reached so
                             // far, because the full length was promised. The first call writes
                             // `sent` bytes and the second stalls or breaks off; Stall waits in
                             // the first call, with nothing of the body sent.
                             if (fault == GetFault::Stall || offset > 0) {
                               if (fault == GetFault::HalfThenStall || fault == GetFault::Stall) {
                                 server.WaitForShutdown(std::chrono::seconds(120));
                               }
                               return false;  // the library closes the connection
                             }
                             *served += static_cast<int64_t>(sent);
                             return sink.write(body.data(), sent);
                           });
}

// A body sent a piece at a time with a pause before each, until the
// client has it all or has gone.
void AnswerSlowly(httplib::Response& res, std::string body, const Script& script) {
  const auto pause = std::chrono::milliseconds(script.slowPieceMs);
  res.set_content_provider(body.size(), "application/octet-stream",
                           [body = std::move(body), pause, served = script.bytesServed,
                            slow = script.slowBytesServed](size_t offset, size_t, httplib::DataSink& sink) {
                             constexpr size_t kPiece = 16384;
                             const size_t piece = std::min(kPiece, body.size() - offset);
                             std::this_thread::sleep_for(pause);
                             if (!sink.write(body.data() + offset, piece)) return false;
                             *served += static_cast<int64_t>(piece);
                             *slow += static_cast<int64_t>(piece);
                             return true;
                           });
}

}  // namespace

void ServeScripted(testing_support::TestHttpsServer& server, const std::string& route, const std::string& content,
                   const Script& script) {
  auto gets = std::make_shared<std::atomic<int>>(0);
  server.Route(route, [&server, content, script, gets](const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    if (req.method == "HEAD") return AnswerHead(req, res, content, script);
    const int attempt = (*gets)++;
    GetFault fault = script.faultyGets < 0 || attempt < script.faultyGets ? script.fault : GetFault::None;
    const bool resume = req.has_header("If-Range");
    if (fault == GetFault::DropAt && resume) fault = GetFault::None;
    if (script.etag) res.set_header("ETag", *script.etag);
    if (fault == GetFault::ErrorStatus || (resume && script.failResumes && *script.failResumes)) {
      res.status = fault == GetFault::ErrorStatus ? script.errorStatus : 503;
      res.set_content(testing_support::TestHttpsServer::NotFoundPage(), "text/html");
      return;
    }
    // If-Range with another validator than the file's: the whole file.
    const bool sameFile =
        !resume || (!script.staleIfRange && script.etag && req.get_header_value("If-Range") == *script.etag);
    size_t first = 0, last = content.size() - 1;
    std::string body;
    if (!script.ignoreRange && sameFile && ParseRange(req.get_header_value("Range"), content.size(), first, last)) {
      res.status = 206;
      if (fault == GetFault::ShiftedRange) {
        last -= first;
        first = 0;
      }
      SetContentRange(res, first, last, content.size());
      body = content.substr(first, last - first + 1);
    } else {
      res.status = 200;
      body = content;
    }
    body += std::string(script.extraBytes, 'X');
    if (fault == GetFault::HalfThenClose || fault == GetFault::HalfThenStall || fault == GetFault::Stall ||
        fault == GetFault::DropAt) {
      return AnswerBroken(server, res, std::move(body), fault, script);
    }
    if (res.status == 206 && script.slowFrom == first) return AnswerSlowly(res, std::move(body), script);
    *script.bytesServed += static_cast<int64_t>(body.size());
    res.set_content(body, "application/octet-stream");
  });
}

TForm2& TransferTest::Walker() {
  TForm2& f = Form();
  f.onStartTimer.SetEnabled(false);
  f.TimerPollingTask.SetEnabled(false);
  f.status = logic::STATUS_INSTALL_UPDATE_FINISH;
  return f;
}

void TransferTest::StartEntryAt(TForm2& f, const std::string& url, const std::u16string& name,
                                const std::string& content, bool needVerify) {
  logic::STRUCT_DOWNLOAD_URL_TABLE e;
  e.fileName = name;
  e.url = rtl::Utf8ToUtf16(url);
  // Size and checksum come from `content`, not from what the server sends, so a test can make the
  // two disagree.
  e.size = static_cast<int32_t>(content.size());
  e.checksum = rtl::Utf8ToUtf16(Checksum(content));
  e.needDownload = true;
  e.needVerify = needVerify;
  f.walk.fileTable = {e};
  // Parked first, so that the value 2 that WalkEnds waits for cannot be left over from before the
  // start.
  f.stateDelayTicks = TForm2::kParked;
  f.StartPackageSteps();
}

void TransferTest::StartEntry(TForm2& f, const std::string& route, const std::u16string& name,
                              const std::string& content, bool needVerify, const std::string& scheme) {
  // Cuts the five letters of "https" off the address, so `scheme` is given without "://".
  StartEntryAt(f, scheme + server_.Url(route).substr(5), name, content, needVerify);
}

// Returns false once `limit` has passed without `done` holding. `done` is asked before the walk is
// advanced, so a state it waits for is not stepped over.
bool TransferTest::RunUntil(TForm2& f, const std::function<bool()>& done, std::chrono::milliseconds limit,
                            const std::function<void()>& betweenTries) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    Loop().ProcessMessages();
    if (done()) return true;
    if (f.walk.downloadIdle && f.walk.stepDelayTicks < TForm2::kParked) {
      // Runs before time moves on, while no transfer is active, so it sees the files as the last
      // try left them. Nothing limits it to one call per try, so it must bear repeating.
      if (betweenTries) betweenTries();
      Advance(1000);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return false;
}

bool TransferTest::WalkEnds(TForm2& f, std::chrono::milliseconds limit) {
  return RunUntil(f, [&f] { return f.walk.downloadIdle && f.stateDelayTicks == 2; }, limit);
}

std::vector<std::string> TransferTest::RangesAsked(const std::string& route) const {
  std::vector<std::string> ranges;
  for (const auto& r : server_.Requests()) {
    if (r.path == route && r.method == "GET") ranges.push_back(r.Header("Range"));
  }
  return ranges;
}

// A GET without If-Range keeps its place in the list, so first requests can be told from resumes
// by count: four parts resumed twice each give 12 entries, 8 of them with the ETag.
std::vector<std::string> TransferTest::IfRangesAsked(const std::string& route) const {
  std::vector<std::string> ifRanges;
  for (const auto& r : server_.Requests()) {
    if (r.path == route && r.method == "GET") ifRanges.push_back(r.Header("If-Range"));
  }
  return ifRanges;
}

}  // namespace transfer_testing
