#pragma once
// Many players at once against one service: concurrent HTTPS range requests
// (each on a connection of its own, all open together) for random ranges of
// one file, every answer compared byte for byte with the file.
#include <cstdint>
#include <string>

namespace testing_support {

struct RangeLoad {
  std::string url;         // the file on the service
  std::string content;     // what the file holds
  int connections = 300;   // open at the same time
  int requests = 300;      // in all; a finished request makes room for the next
  uint64_t maxRange = 1 << 20;
  bool keepAlive = false;  // reuse a finished request's connection for the next
  uint64_t seed = 1;
};

struct RangeLoadResult {
  int requests = 0;       // answered
  int failures = 0;       // not a 206 with exactly the asked bytes
  uint64_t bytes = 0;     // received in correct answers
  double seconds = 0;
  std::string firstFailure;  // what went wrong first, empty when nothing did
  double RequestsPerSecond() const { return seconds > 0 ? requests / seconds : 0; }
};

RangeLoadResult RunRangeLoad(const RangeLoad& load);

}  // namespace testing_support
