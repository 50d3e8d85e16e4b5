#include "launcher/logic/download/download_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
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
std::atomic<int64_t> gHandOverMinimum{TDownloadThread::kHandOverMinimumBytes};
std::atomic<int64_t> gFlushStepBytes{TDownloadThread::kFlushStepBytes};

}  // namespace

void TDownloadThread::SetIdleTimeoutForTests(long ms) { gIdleTimeoutMs = ms > 0 ? ms : kIdleTimeoutMs; }

int64_t TDownloadThread::HandOverMinimum() { return gHandOverMinimum; }

void TDownloadThread::SetHandOverMinimumForTests(int64_t bytes) {
  gHandOverMinimum = bytes > 0 ? bytes : kHandOverMinimumBytes;
}

void TDownloadThread::SetFlushStepForTests(int64_t bytes) { gFlushStepBytes = bytes > 0 ? bytes : kFlushStepBytes; }

TDownloadThread::TDownloadThread(std::string url_, std::string fileName_, int32_t threadNo_, int64_t startPoint_,
                                 int64_t endPoint, int64_t regionEnd, int64_t fileSize_)
    : threadNo(threadNo_),
      startPoint(startPoint_),
      fileSize(fileSize_),
      url(std::move(url_)),
      fileName(std::move(fileName_)),
      endPoint_(endPoint),
      regionEnd_(regionEnd),
      claimed_(startPoint_),
      flushedEnd_(startPoint_),
      thread_([this] { Execute(); }) {}

TDownloadThread::~TDownloadThread() { thread_.WaitFor(); }

std::optional<PartRange> TDownloadThread::HandOverTail(int64_t minimumBytes) {
  std::lock_guard lock(regionMutex_);
  const int64_t left = regionEnd_ - claimed_;
  if (ended_ || cancel_ || left < 2 * minimumBytes) return std::nullopt;
  int64_t cut = claimed_ + left / 2;
  // Both parts then write whole blocks at block offsets of the file.
  const int64_t block = static_cast<int64_t>(kWriteBlockBytes);
  if (const int64_t aligned = cut / block * block; aligned - claimed_ >= minimumBytes) cut = aligned;
  const PartRange tail{cut, endPoint_, regionEnd_};
  // Asked again, the part asks up to its new end as every part asks up to
  // its end.
  regionEnd_ = cut;
  endPoint_ = cut;
  return tail;
}

int64_t TDownloadThread::Received() const {
  std::lock_guard lock(regionMutex_);
  return claimed_ - startPoint;
}

int64_t TDownloadThread::Unclaimed() const {
  std::lock_guard lock(regionMutex_);
  return ended_ ? 0 : regionEnd_ - claimed_;
}

int64_t TDownloadThread::RegionEnd() const {
  std::lock_guard lock(regionMutex_);
  return regionEnd_;
}

size_t TDownloadThread::Claim(size_t size, bool& regionWhole) {
  std::lock_guard lock(regionMutex_);
  const size_t keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), regionEnd_ - claimed_));
  claimed_ += static_cast<int64_t>(keep);
  regionWhole = claimed_ == regionEnd_;
  return keep;
}

int64_t TDownloadThread::EndRegion() {
  std::lock_guard lock(regionMutex_);
  ended_ = true;
  return regionEnd_;
}

void TDownloadThread::Execute() {
  PartWriter writer = PartWriter::Open(os::NativePath(fileName), &failureText_);
  if (!writer) {
    writeError_ = errno;
    EndRegion();
    return;
  }
  const std::unique_ptr<char[]> block = std::make_unique<char[]>(kWriteBlockBytes);
  size_t blockFill = 0;

  int64_t offset = startPoint;   // one past the last byte received and kept
  int64_t written = startPoint;  // one past the last byte in the file
  int64_t askedFrom = startPoint;
  bool sentIfRange = false;
  bool writeFailed = false;
  const auto failWrite = [&] {
    writeFailed = true;
    writeError_ = errno;
    return false;
  };
  // The gathered block into the file; only then are its bytes counted.
  const auto writeBlock = [&]() -> bool {
    if (blockFill == 0) return true;
    if (!writer.WriteAt(written, block.get(), blockFill)) return failWrite();
    sum_.Add(reinterpret_cast<const unsigned char*>(block.get()), blockFill);
    written += static_cast<int64_t>(blockFill);
    if (group != nullptr) *group += static_cast<int64_t>(blockFill);
    blockFill = 0;
    bytesRead_ = written - startPoint;
    return true;
  };
  // `report`: onFlushed hears of it; the flush at the part's end is read by
  // the routine once the part has ended.
  const auto flush = [&](bool report) -> bool {
    if (written == flushedEnd_) return true;
    if (!writer.Sync()) return failWrite();
    flushedEnd_ = written;
    if (report && onFlushed) onFlushed(*this, flushedEnd_);
    return true;
  };

  net::HttpRequest request;
  request.url = url;
  request.idleTimeoutMs = gIdleTimeoutMs;
  request.cancel = &cancel_;
  if (limiter) request.receiveBufferBytes = limiter->ReceiveBufferBytes();
  // A 206 for another place in the file would land at the wrong offsets,
  // and an entry without a check would accept the result. A whole file is
  // taken only for a region that starts at its first byte and has nothing
  // yet: an answer to If-Range with the whole file means the server's file
  // changed, and any other would put its first bytes in the wrong place.
  std::optional<std::string> refusedRange;
  request.acceptAnswer = [&](long status, const std::vector<net::HttpHeader>& headers) {
    if (status == 200) {
      serverFileChanged_ = sentIfRange;
      return !sentIfRange && askedFrom == 0;
    }
    if (status != 206) return true;
    const std::optional<std::string> range = net::FindHeader(headers, "Content-Range");
    if (ContentRangeFits(range, askedFrom, fileSize)) return true;
    refusedRange = range.value_or("(none)");
    return false;
  };

  int64_t contentLength = 0;
  uint32_t lastReport = 0;
  bool reported = false;
  const int64_t flushStep = gFlushStepBytes;
  const auto sink = [&](const char* data, size_t size) -> bool {
    if (cancel_) return false;
    if (limiter && !limiter->Take(size, cancel_)) return false;
    bool regionWhole = false;
    const size_t keep = Claim(size, regionWhole);
    for (size_t done = 0; done < keep;) {
      const size_t piece = std::min(keep - done, kWriteBlockBytes - blockFill);
      std::memcpy(block.get() + blockFill, data + done, piece);
      blockFill += piece;
      done += piece;
      if (blockFill == kWriteBlockBytes && !writeBlock()) return false;
    }
    offset += static_cast<int64_t>(keep);
    if (regionWhole && !writeBlock()) return false;
    if (written - flushedEnd_ >= flushStep && !flush(true)) return false;
    const uint32_t now = rtl::GetTickCount();
    if (!reported || now - lastReport >= kReportEveryMs || regionWhole) {
      reported = true;
      lastReport = now;
      if (ReportData(contentLength, written - startPoint)) {
        cancel_ = true;
        return false;
      }
    }
    // A body longer than the region is cut where the region ends (which a
    // hand-over may have moved).
    return keep == size;
  };
  const auto progress = [&](int64_t, int64_t total) { contentLength = total; };

  net::HttpResponse response;
  for (int idleDrops = 0;;) {
    askedFrom = offset;
    {
      std::lock_guard lock(regionMutex_);
      request.headers = {RangeHeader(PartRange{askedFrom, endPoint_, regionEnd_})};
    }
    sentIfRange = !validator.empty() && (resumed || askedFrom > startPoint);
    if (sentIfRange) request.headers.push_back("If-Range: " + validator);
    refusedRange.reset();
    response = net::DefaultHttpClient().GetToSink(request, sink, progress);
    // What arrived is kept whatever happens next.
    if (!writeFailed) writeBlock();
    // A connection that broke in the middle of a range answer is asked
    // again for the rest at once; a server that refuses or fails is a
    // failed try, which the walk repeats after a wait.
    const bool dropped = response.status == 206 && offset < RegionEnd() && !writeFailed && !cancel_ &&
                         (response.failure == net::HttpFailure::ReceiveFailed ||
                          response.failure == net::HttpFailure::ReceiveTimedOut);
    if (!dropped) break;
    idleDrops = offset > askedFrom ? 0 : idleDrops + 1;
    if (idleDrops >= kMaxIdleReconnects) break;
    reconnects_.push_back(std::string(net::FailureName(response.failure)) + ", status 206, " +
                          std::to_string(offset - startPoint) + " of " + std::to_string(RegionEnd() - startPoint) +
                          " bytes" + (response.detail.empty() ? "" : " (" + response.detail + ")") +
                          "; asked again from byte " + std::to_string(offset));
  }
  if (!writeFailed) flush(false);
  // From here on the region stays as it is.
  const int64_t regionEnd = EndRegion();

  rangeIgnored_ = response.status == 200 && askedFrom > 0 && !serverFileChanged_;
  const bool answerHoldsRegion = response.status == 206 || (response.status == 200 && askedFrom == 0);
  complete_ = !writeFailed && !cancel_ && answerHoldsRegion && offset == regionEnd && written == regionEnd;
  if (!complete_) {
    if (writeFailed) {
      failureText_ = "write failed: " + std::string(std::strerror(writeError_));
    } else if (serverFileChanged_) {
      failureText_ = "the server's file changed since its bytes were kept";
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
  const uint32_t elapsed = rtl::GetTickCount() - groupStartTick.value_or(startTick);
  // The bytes of all parts of the file over the time since its first parts
  // started (which a part that starts later is told) are the file's speed.
  const int64_t counted = group != nullptr ? group->load() - groupBase : bytesRead;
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
