#pragma once
// One part of a download: a ranged GET streamed into the part's region of
// the pre-sized file, on a thread of its own. The bytes are gathered into
// blocks of kWriteBlockBytes and written one block at a time; every
// kFlushStepBytes they are flushed to disk and onFlushed says how far; when
// the part ends they are flushed too (FlushedEnd). A connection that drops after its answer began is
// asked again at once from the first missing byte. Created suspended; the
// download routine starts it, waits for it and frees it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/logic/download/speed_limit.h"
#include "launcher/logic/manifests/byte_sum.h"
#include "platform/net/http_client.h"
#include "platform/rtl/thread.h"

namespace logic {

class TDownloadThread;

// sender, thread number, speed (bytes per second), content length, bytes
// read so far, abort (in/out). Called on the worker's thread.
using ThreadDataEvent = std::function<void(TDownloadThread& sender, int32_t threadNo, int32_t speed,
                                           int64_t contentLength, int64_t bytesRead, bool& abort)>;
// sender, the offset in the file up to which the part's bytes are on disk.
// Called on the worker's thread.
using FlushedEvent = std::function<void(TDownloadThread& sender, int64_t flushedEnd)>;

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
  // A request that carried If-Range was answered with the whole file: the
  // server's file is no longer the one whose bytes were kept.
  bool ServerFileChanged() const { return serverFileChanged_; }
  // Each connection that dropped and was asked again, in words for the log.
  const std::vector<std::string>& Reconnects() const { return reconnects_; }
  // The offset up to which the part's bytes are written and flushed.
  int64_t FlushedEnd() const { return flushedEnd_; }
  // errno of the write (or the open) of the target that failed, else 0:
  // a full or read-only disk is no fault of the transfer.
  int WriteError() const { return writeError_; }
  // Any thread: bytes of the region written so far (each written to the
  // file before it is counted here).
  const std::atomic<int64_t>& Written() const { return bytesRead_; }
  // The 8-bit sum of every byte the part wrote, taken from the block it
  // wrote while that is still in the cache: a sum does not care about the
  // order, so the file's is the parts' and the kept bytes' together.
  uint8_t SumOfWritten() const { return sum_.Value(); }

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
  // Bytes of the file that were there before the part started (kept from
  // an earlier try) and are counted in `group`, but not in the speed.
  int64_t groupBase = 0;
  // The speed limit the part draws from; none when empty.
  std::shared_ptr<SpeedLimiter> limiter;
  // The server's validator of the file (from its HEAD answer), sent as
  // If-Range whenever the part asks for the rest of bytes it already has;
  // empty: none is known.
  std::string validator;
  // The region continues bytes kept from an earlier try, so its first
  // request carries If-Range too.
  bool resumed = false;
  FlushedEvent onFlushed;

  // Bytes gathered before one write, and written between two flushes.
  static constexpr size_t kWriteBlockBytes = 1 << 20;
  static constexpr int64_t kFlushStepBytes = int64_t{16} << 20;
  // Connections in a row that drop without bringing a byte before the part
  // gives up.
  static constexpr int kMaxIdleReconnects = 3;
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
  ByteSum sum_;
  bool complete_ = false;
  bool rangeIgnored_ = false;
  bool serverFileChanged_ = false;
  int64_t flushedEnd_ = 0;
  std::vector<std::string> reconnects_;
  std::string failureText_;
  int writeError_ = 0;
  // Last, so that it is joined before the fields it uses go away.
  rtl::TThread thread_;
};

}  // namespace logic
