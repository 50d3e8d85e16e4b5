// The checksum read back while parts arrive equals the file's own.
#include "launcher/logic/download/checksum_follower.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "launcher/logic/download/target_file.h"
#include "launcher/logic/signing/sha256.h"
#include "platform/os/temp_folder.h"

namespace {

// `size` bytes whose pattern differs from step to step.
std::string Pattern(int64_t size, unsigned step) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * step + i / (step * 40));
  return bytes;
}

int32_t ByteSumOf(const std::string& bytes) {
  unsigned sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  return static_cast<int32_t>(sum % 256);
}

// A pre-sized file of `size` bytes at `path`, and the bytes its parts write.
class ChecksumFollower : public ::testing::Test {
 protected:
  std::string Presized(int64_t size, unsigned step) {
    EXPECT_TRUE(logic::CreatePresizedFile(os::NativePath(path), size, nullptr));
    return Pattern(size, step);
  }
  os::TempFolder dir;
  const std::string path = dir.path() + "f.bin";
};

TEST_F(ChecksumFollower, SumsEveryPartAsItIsWrittenAndRefusesAShortOne) {
  const int64_t size = 1'000'003;
  const std::string bytes = Presized(size, 7);
  const int64_t cut = 400'000;
  std::atomic<int64_t> first{0}, second{0};
  logic::ChecksumFollower follower(path, {{0, cut, &first}, {cut, size - cut, &second}});
  // Two writers in small steps, each publishing only what it has written.
  auto writer = [&](int64_t start, int64_t length, std::atomic<int64_t>& written) {
    logic::PartWriter out = logic::PartWriter::Open(os::NativePath(path), nullptr);
    for (int64_t done = 0; done < length;) {
      const int64_t n = std::min<int64_t>(4096 + done % 1000, length - done);
      ASSERT_TRUE(out.WriteAt(start + done, bytes.data() + start + done, static_cast<size_t>(n)));
      done += n;
      written = done;
    }
  };
  std::thread a(writer, 0, cut, std::ref(first));
  std::thread b(writer, cut, size - cut, std::ref(second));
  a.join();
  b.join();
  EXPECT_EQ(follower.Finish(), ByteSumOf(bytes));

  std::atomic<int64_t> shortPart{10};
  logic::ChecksumFollower incomplete(path, {{0, 20, &shortPart}});
  EXPECT_EQ(incomplete.Finish(), std::nullopt);
}

// A part that hands its tail to another while the follower reads: the
// digest still takes every byte once and in the file's order.
TEST_F(ChecksumFollower, AHandedOverTailIsReadAfterThePartItCameFrom) {
  const int64_t size = 900'001, cut = 500'000;
  const std::string bytes = Presized(size, 13);
  logic::PartWriter out = logic::PartWriter::Open(os::NativePath(path), nullptr);
  std::atomic<int64_t> head{0}, tail{0};
  logic::ChecksumFollower follower(path, {{0, size, &head}}, true);
  // Some of the head arrives, the tail is handed over and arrives whole,
  // then the rest of the head.
  ASSERT_TRUE(out.WriteAt(0, bytes.data(), 100'000));
  head = 100'000;
  follower.HandOver(0, cut, &tail);
  ASSERT_TRUE(out.WriteAt(cut, bytes.data() + cut, static_cast<size_t>(size - cut)));
  tail = size - cut;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(out.WriteAt(100'000, bytes.data() + 100'000, static_cast<size_t>(cut - 100'000)));
  head = cut;
  EXPECT_EQ(follower.Finish(), ByteSumOf(bytes));
  EXPECT_EQ(follower.Sha256(), logic::Sha256Hex(bytes));
}

}  // namespace
