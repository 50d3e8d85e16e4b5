#pragma once
// The two questions asked before a file is fetched: does the server serve
// byte ranges, and how long is the file. Safe on any thread.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/http_client.h"

namespace logic {

enum class RangeSupport {
  Served,     // the answer shows byte ranges
  NotServed,  // an answer came and shows none
  NoAnswer,   // the request failed or the server failed (5xx): nothing is known
};

// A HEAD request with "Range: bytes=0-1".
RangeSupport CheckDownloadResume(net::HttpClient& client, const std::string& url,
                                 const std::atomic<bool>* cancel, std::string* detail = nullptr);

// The file's length from a HEAD request; nullopt when the request fails, the
// status is not 2xx, or the answer carries no usable Content-Length. With
// `validator`, also the answer's validator (see ChooseValidator).
std::optional<int64_t> Head(net::HttpClient& client, const std::string& url, const std::atomic<bool>* cancel,
                            std::string* detail = nullptr, std::string* validator = nullptr);

}  // namespace logic
