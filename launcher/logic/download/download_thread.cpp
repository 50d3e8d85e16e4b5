#include "launcher/logic/download/download_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "launcher/logic/download/download_values.h"
#include "launcher/logic/download/target_file.h"

namespace logic {

namespace {

// A report crosses to the main thread and waits there; one per block of a
// fast transfer would cost more than the display gains, so blocks between
// reports are only counted. Abort requests still stop the part at its next
// block through the cancel flag.
constexpr uint32_t kReportEveryMs = 25;

std::atomic<long> gIdleTimeoutMs{TDownloadThread::kIdleTimeoutMs};

}  // namespace

void TDownloadThread::SetIdleTimeoutForTests(long ms) { gIdleTimeoutMs = ms > 0 ? ms : kIdleTimeoutMs; }

TDownloadThread::TDownloadThread(std::string url_, std::string fileName_, int32_t threadNo_, int64_t startPoint_,
                                 int64_t endPoint_, int64_t regionEnd_, int64_t fileSize_)
    : threadNo(threadNo_),
      startPoint(startPoint_),
      endPoint(endPoint_),
      regionEnd(regionEnd_),
      fileSize(fileSize_),
      url(std::move(url_)),
      fileName(std::move(fileName_)),
      thread_([this] { Execute(); }) {}

TDownloadThread::~TDownloadThread() { thread_.WaitFor(); }

void TDownloadThread::Execute() {
  PartWriter writer = PartWriter::Open(os::NativePath(fileName), &failureText_);
  if (!writer) {
    writeError_ = errno;
    return;
  }

  net::HttpRequest request;
  request.url = url;
  request.headers.push_back(RangeHeader(PartRange{startPoint, endPoint, regionEnd}));
  request.idleTimeoutMs = gIdleTimeoutMs;
  request.cancel = &cancel_;
  if (limiter) request.receiveBufferBytes = limiter->ReceiveBufferBytes();
  // A 206 for another place in the file would land at the wrong offsets,
  // and an entry without a check would accept the result.
  std::optional<std::string> refusedRange;
  request.acceptAnswer = [this, &refusedRange](long status, const std::vector<net::HttpHeader>& headers) {
    if (status != 206) return true;
    const std::optional<std::string> range = net::FindHeader(headers, "Content-Range");
    if (ContentRangeFits(range, startPoint, fileSize)) return true;
    refusedRange = range.value_or("(none)");
    return false;
  };

  int64_t offset = startPoint;
  int64_t contentLength = 0;
  bool writeFailed = false;
  uint32_t lastReport = 0;
  bool reported = false;
  const auto sink = [&](const char* data, size_t size) -> bool {
    if (cancel_) return false;
    if (limiter && !limiter->Take(size, cancel_)) return false;
    const size_t keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), regionEnd - offset));
    if (keep > 0 && !writer.WriteAt(offset, data, keep)) {
      writeFailed = true;
      writeError_ = errno;
      return false;
    }
    offset += static_cast<int64_t>(keep);
    bytesRead_ = offset - startPoint;
    if (group != nullptr) *group += static_cast<int64_t>(keep);
    const uint32_t now = rtl::GetTickCount();
    if (!reported || now - lastReport >= kReportEveryMs || offset == regionEnd) {
      reported = true;
      lastReport = now;
      if (ReportData(contentLength, offset - startPoint)) {
        cancel_ = true;
        return false;
      }
    }
    // A body longer than the region is cut where the region ends.
    return keep == size;
  };
  const auto progress = [&](int64_t, int64_t total) { contentLength = total; };

  startTick = rtl::GetTickCount();
  const net::HttpResponse response = net::DefaultHttpClient().GetToSink(request, sink, progress);

  const bool wholeBody = response.status == 200;
  rangeIgnored_ = wholeBody && startPoint > 0;
  const bool answerHoldsRegion = response.status == 206 || (wholeBody && startPoint == 0);
  complete_ = !writeFailed && !cancel_ && answerHoldsRegion && offset == regionEnd;
  if (!complete_) {
    if (writeFailed) {
      failureText_ = "write failed: " + std::string(std::strerror(writeError_));
    } else if (refusedRange) {
      failureText_ = "Content-Range " + *refusedRange + " does not fit the part";
    } else {
      failureText_ = std::string(net::FailureName(response.failure));
    }
    failureText_ += ", status " + std::to_string(response.status) + ", " + std::to_string(offset - startPoint) +
                    " of " + std::to_string(regionEnd - startPoint) + " bytes";
    if (!response.detail.empty()) failureText_ += " (" + response.detail + ")";
  }
}

bool TDownloadThread::ReportData(int64_t contentLength, int64_t bytesRead) {
  if (!onThreadData) return false;
  const uint32_t elapsed = rtl::GetTickCount() - startTick;
  // The parts of a file start together, so the bytes of all of them over
  // this part's time are the file's speed.
  const int64_t counted = group != nullptr ? group->load() : bytesRead;
  bool abort = false;
  try {
    onThreadData(*this, threadNo, PartSpeed(counted, elapsed), contentLength, bytesRead, abort);
  } catch (const std::exception&) {
    // The main loop is gone (the program is ending): nobody waits for the part.
    abort = true;
  }
  return abort;
}

}  // namespace logic
