#pragma once
// One part of a download: a ranged GET streamed into the part's region of
// the pre-sized file, on a thread of its own. The bytes are gathered into
// blocks of kWriteBlockBytes and written one block at a time; every
// kFlushStepBytes they are flushed to disk and onFlushed says how far; when
// the part ends they are flushed too (FlushedEnd). A connection that drops
// after its answer began is asked again at once from the first missing byte.
// While it runs, the part can hand the second half of what it has not yet
// received to a new part (HandOverTail): its region then ends there. Created
// suspended; the download routine starts it, waits for it and frees it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/download/download_values.h"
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

  // On the thread that creates the part, in the window's part slot
  // `slot`; the part's time counts from here.
  void Start(int32_t slot) {
    threadNo = slot;
    startTick = rtl::GetTickCount();
    thread_.Start();
  }
  bool Started() const { return thread_.Started(); }
  void WaitFor() { thread_.WaitFor(); }
  bool Finished() const { return thread_.Finished(); }
  // Any thread: stops the transfer at its next block, or within about a
  // second when no data arrives.
  void Abort() { cancel_ = true; }
  // Any thread: when at least twice `minimumBytes` of the region have not
  // arrived yet, the region ends halfway through them (at a block boundary
  // of the file where one is near), and the range from there to the old end
  // is returned for another part to fetch. Nothing once the part has ended
  // or was stopped.
  std::optional<PartRange> HandOverTail(int64_t minimumBytes);
  // Any thread: bytes of the region received so far, and not yet received
  // (none once the part has ended).
  int64_t Received() const;
  int64_t Unclaimed() const;
  // Any thread: one past the region's last byte; it moves only down, by
  // HandOverTail.
  int64_t RegionEnd() const;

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
  // The offset up to which the part's bytes are written and flushed (the
  // part's first byte while it has not started).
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

  int32_t threadNo;         // the part's slot in the window, set by Start()
  uint32_t startTick = 0;  // set by Start()
  const int64_t startPoint;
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
  // When the group's parts started, for a part that joined them later: its
  // speed is still the whole file's since then.
  std::optional<uint32_t> groupStartTick;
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
  // The least a part takes over from another: below it a new connection
  // costs more time than its share of the file saves.
  static constexpr int64_t kHandOverMinimumBytes = int64_t{8} << 20;
  static int64_t HandOverMinimum();
  // Tests of hand-overs use small files; 0 restores kHandOverMinimumBytes,
  // and kFlushStepBytes.
  static void SetHandOverMinimumForTests(int64_t bytes);
  static void SetFlushStepForTests(int64_t bytes);

 private:
  void Execute();
  // Reports a block through onThreadData; true when the part must stop.
  bool ReportData(int64_t contentLength, int64_t bytesRead);
  // Takes up to `size` bytes of an answer for the region: how many of them
  // it keeps (fewer where the region ends), and whether the region is then
  // whole.
  size_t Claim(size_t size, bool& regionWhole);
  // The part has ended: no more hand-overs. Its region's final end.
  int64_t EndRegion();

  std::atomic<bool> cancel_{false};
  // The region's end, the bytes of it received so far (`claimed_`, kept
  // whether or not yet written), and whether the part has ended: a hand-over
  // changes the end, and must see the other two as they are.
  mutable std::mutex regionMutex_;
  int64_t endPoint_;
  int64_t regionEnd_;
  int64_t claimed_;
  bool ended_ = false;
  std::atomic<int64_t> bytesRead_{0};
  ByteSum sum_;
  bool complete_ = false;
  bool rangeIgnored_ = false;
  bool serverFileChanged_ = false;
  int64_t flushedEnd_;
  std::vector<std::string> reconnects_;
  std::string failureText_;
  int writeError_ = 0;
  // Last, so that it is joined before the fields it uses go away.
  rtl::TThread thread_;
};

}  // namespace logic
