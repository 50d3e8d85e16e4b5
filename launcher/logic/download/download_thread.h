#pragma once
// One part of a download: a ranged GET streamed into the part's region of
// the pre-sized file, on a thread of its own. Created suspended; the
// download routine starts it, waits for it and frees it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "launcher/logic/download/speed_limit.h"
#include "platform/net/http_client.h"
#include "platform/rtl/thread.h"

namespace logic {

class TDownloadThread;

// sender, thread number, speed (bytes per second), content length, bytes
// read so far, abort (in/out). Called on the worker's thread.
using ThreadDataEvent = std::function<void(TDownloadThread& sender, int32_t threadNo, int32_t speed,
                                           int64_t contentLength, int64_t bytesRead, bool& abort)>;

class TDownloadThread {
 public:
  // A part that sends "bytes=startPoint-endPoint" and keeps the bytes up to
  // `regionEnd` (one past its last byte in the file) of a file of
  // `fileSize` bytes.
  TDownloadThread(std::string url, std::string fileName, int32_t threadNo, int64_t startPoint, int64_t endPoint,
                  int64_t regionEnd, int64_t fileSize);
  ~TDownloadThread();
  TDownloadThread(const TDownloadThread&) = delete;
  TDownloadThread& operator=(const TDownloadThread&) = delete;

  void Start() { thread_.Start(); }
  void WaitFor() { thread_.WaitFor(); }
  bool Finished() const { return thread_.Finished(); }
  // Any thread: stops the transfer at its next block, or within about a
  // second when no data arrives.
  void Abort() { cancel_ = true; }

  // Results, read once Finished() is true.
  // Every byte of the part's region arrived from an answer that holds them.
  bool Complete() const { return complete_; }
  // The server ignored the range and sent the whole file from its start,
  // so bytes of another region landed here.
  bool RangeIgnored() const { return rangeIgnored_; }
  const std::string& FailureText() const { return failureText_; }
  // errno of the write (or the open) of the target that failed, else 0:
  // a full or read-only disk is no fault of the transfer.
  int WriteError() const { return writeError_; }
  // Any thread: bytes of the region written so far (each written to the
  // file before it is counted here).
  const std::atomic<int64_t>& Written() const { return bytesRead_; }

  const int32_t threadNo;
  uint32_t startTick = 0;
  const int64_t startPoint;
  const int64_t endPoint;
  const int64_t regionEnd;
  const int64_t fileSize;
  const std::string url;
  const std::string fileName;
  ThreadDataEvent onThreadData;
  // Bytes of all parts of the file, when the part is one of several; the
  // speed reported is then the whole file's.
  std::shared_ptr<std::atomic<int64_t>> group;
  // The speed limit the part draws from; none when empty.
  std::shared_ptr<SpeedLimiter> limiter;

  // Time without a byte before a part counts as a broken connection.
  static constexpr long kIdleTimeoutMs = 30000;
  // Tests of stalls shorten that time for the parts started afterwards; 0
  // restores kIdleTimeoutMs.
  static void SetIdleTimeoutForTests(long ms);

 private:
  void Execute();
  // Reports a block through onThreadData; true when the part must stop.
  bool ReportData(int64_t contentLength, int64_t bytesRead);

  std::atomic<bool> cancel_{false};
  std::atomic<int64_t> bytesRead_{0};
  bool complete_ = false;
  bool rangeIgnored_ = false;
  std::string failureText_;
  int writeError_ = 0;
  // Last, so that it is joined before the fields it uses go away.
  rtl::TThread thread_;
};

}  // namespace logic
