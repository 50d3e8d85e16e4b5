/*
 * Drives many range requests from one thread with libcurl's multi interface and checks each answer
 * against the known content. A fixed set of slots, one per connection, is filled first; whenever a
 * transfer finishes, its slot is checked and started again until the wanted number has been
 * started. The seed fixes the sequence of ranges drawn, though which slot gets which range depends
 * on the order of completion.
 */
#include "tests/support/range_load.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/test_certificates.h"

namespace testing_support {
namespace {

// libcurl keeps pointers to this object and its error buffer during a transfer, so it must not
// move; the slots therefore hold it by unique_ptr.
struct Request {
  CURL* handle = nullptr;
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
  std::string body;
  char error[CURL_ERROR_SIZE] = {};
};

// Returning any other count than the one received would make libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<Request*>(user)->body.append(data, size * count);
  return size * count;
}

}  // namespace

RangeLoadResult RunRangeLoad(const RangeLoad& load) {
  RangeLoadResult result;
  const uint64_t size = load.content.size();
  if (size == 0 || load.connections <= 0) return result;
  const std::string authority = GetTestCertificates().authority;
  std::mt19937_64 random(load.seed);
  CURLM* multi = curl_multi_init();
  // Every request waits for a connection of its own rather than for the
  // one before it.
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(load.connections));
  // The cache holds as many connections as may be open, so with keepAlive a finished one need not
  // be dropped for lack of room.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(load.connections));
  std::vector<std::unique_ptr<Request>> slots(static_cast<size_t>(load.connections));
  int started = 0;

  const auto start = [&](Request& r) {
    // With size 10 and maxRange 4, length is 1 to 4; for length 4, first is 0 to 6, so last is at
    // most 9. maxRange must be at least 1, as it takes part in the divisor.
    const uint64_t length = 1 + random() % std::min<uint64_t>(load.maxRange, size);
    r.first = random() % (size - length + 1);
    r.last = r.first + length - 1;
    r.body.clear();
    r.body.reserve(length);
    if (r.handle == nullptr) r.handle = curl_easy_init();
    const std::string range = std::to_string(r.first) + "-" + std::to_string(r.last);
    curl_easy_setopt(r.handle, CURLOPT_URL, load.url.c_str());
    curl_easy_setopt(r.handle, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(r.handle, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(r.handle, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(r.handle, CURLOPT_PRIVATE, &r);
    curl_easy_setopt(r.handle, CURLOPT_ERRORBUFFER, r.error);
    curl_easy_setopt(r.handle, CURLOPT_FORBID_REUSE, load.keepAlive ? 0L : 1L);
    curl_easy_setopt(r.handle, CURLOPT_CAINFO, authority.c_str());
    curl_easy_setopt(r.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(r.handle, CURLOPT_TIMEOUT, 60L);
    r.error[0] = '\0';
    curl_multi_add_handle(multi, r.handle);
    ++started;
  };

  const auto began = std::chrono::steady_clock::now();
  for (auto& slot : slots) {
    // With fewer requests than connections the remaining slots stay null, and the cleanup skips
    // them.
    if (started == load.requests) break;
    slot = std::make_unique<Request>();
    start(*slot);
  }
  int running = 0;
  // start() raises `started` as slots are refilled, so the loop ends once every started request
  // has been counted, failed ones included.
  while (result.requests < started) {
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Request* r = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &r);
      long status = 0;
      curl_easy_getinfo(r->handle, CURLINFO_RESPONSE_CODE, &status);
      const uint64_t length = r->last - r->first + 1;
      ++result.requests;
      // A 200 with the whole file is a failure too: the status must be 206 and the length exact
      // before the bytes are compared.
      if (message->data.result == CURLE_OK && status == 206 && r->body.size() == length &&
          load.content.compare(r->first, length, r->body) == 0) {
        result.bytes += length;
      } else {
        ++result.failures;
        if (result.firstFailure.empty()) {
          result.firstFailure = "bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) + ": " +
                                (message->data.result != CURLE_OK ? std::string(r->error)
                                                                  : "status " + std::to_string(status) + ", " +
                                                                        std::to_string(r->body.size()) + " bytes");
        }
      }
      // The message is not valid after this call, so all use of it comes before. The handle must
      // also leave the multi handle before start() can add it again.
      curl_multi_remove_handle(multi, r->handle);
      if (started < load.requests) start(*r);
    }
    // `running` dates from before the refills. At zero the loop goes straight back to perform,
    // which sets new transfers going; otherwise it waits for socket activity, at most 100 ms.
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (auto& slot : slots) {
    if (slot && slot->handle != nullptr) curl_easy_cleanup(slot->handle);
  }
  curl_multi_cleanup(multi);
  return result;
}

}  // namespace testing_support
