// The checksum read back while parts arrive equals the file's own.
#include "launcher/logic/download/checksum_follower.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "launcher/logic/download/target_file.h"
#include "platform/os/temp_folder.h"

namespace {

// Runs a follower over a file that two threads are filling, then over a part that never gets
// complete.
TEST(ChecksumFollower, SumsEveryPartAsItIsWrittenAndRefusesAShortOne) {
  os::TempFolder dir;
  const std::string path = dir.path() + "f.bin";
  const int64_t size = 1'000'003;
  ASSERT_TRUE(logic::CreatePresizedFile(os::NativePath(path), size, nullptr));
  std::string bytes(static_cast<size_t>(size), '\0');
  unsigned expected = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 7 + i / 300);
    // The expected checksum is the sum of all bytes, taken modulo 256 at the end.
    expected += static_cast<unsigned char>(bytes[i]);
  }
  const int64_t cut = 400'000;
  std::atomic<int64_t> first{0}, second{0};
  // Each part is its start, its length and the counter of bytes written so far.
  logic::ChecksumFollower follower(path, {{0, cut, &first}, {cut, size - cut, &second}});
  // Two writers in small steps, each publishing only what it has written.
  auto writer = [&](int64_t start, int64_t length, std::atomic<int64_t>& written) {
    logic::PartWriter out = logic::PartWriter::Open(os::NativePath(path), nullptr);
    for (int64_t done = 0; done < length;) {
      // Steps run from 4096 to 5095 bytes, and the last is cut to what remains.
      const int64_t n = std::min<int64_t>(4096 + done % 1000, length - done);
      ASSERT_TRUE(out.WriteAt(start + done, bytes.data() + start + done, static_cast<size_t>(n)));
      done += n;
      // Published only after the write; earlier, the follower could sum bytes not yet in the file.
      written = done;
    }
  };
  // std::ref is needed because std::thread copies its arguments.
  std::thread a(writer, 0, cut, std::ref(first));
  std::thread b(writer, cut, size - cut, std::ref(second));
  a.join();
  b.join();
  EXPECT_EQ(follower.Finish(), static_cast<int32_t>(expected % 256));

  // Only 10 of 20 bytes are ever published, so there is no checksum to give.
  std::atomic<int64_t> shortPart{10};
  logic::ChecksumFollower incomplete(path, {{0, 20, &shortPart}});
  EXPECT_EQ(incomplete.Finish(), std::nullopt);
}

}  // namespace
