#pragma once
// Reading the launcher's text files line by line as the design does: into a
// 1024-byte buffer (a longer line is read as several), each line cut at its
// first carriage return, line feed or zero byte.
#include <string>
#include <string_view>

#include "platform/os/text_file.h"

namespace logic {

inline constexpr size_t kLineBufferSize = 1024;

// False at the end of the file with nothing read.
inline bool ReadCutLine(os::File& file, std::string& line) {
  if (!file.ReadLine(line, kLineBufferSize)) return false;
  const size_t end = line.find_first_of(std::string_view("\r\n\0", 3));
  if (end != std::string::npos) line.resize(end);
  return true;
}

}  // namespace logic
