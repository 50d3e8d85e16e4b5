// The safe writer killed at random points: every target is afterwards the
// old file or the complete new one.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "platform/os/process_start.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kTargets = 40;
constexpr int kSize = 300000;  // target i gets kSize + i bytes

std::string OldContents(int i) { return "old file " + std::to_string(i) + "\n"; }

class CrashRun {
 public:
  explicit CrashRun(const std::string& dir) : dir_(dir) {
    std::mt19937 bytes(7);
    part_.resize(static_cast<size_t>(kTargets) * kSize + kTargets * kTargets);
    for (char& c : part_) c = static_cast<char>(bytes());
    testing_support::WriteBytes(dir_ + "part.000", part_);
  }
  std::string NewContents(int i) const {
    return part_.substr(static_cast<size_t>(i) * kSize, static_cast<size_t>(kSize + i));
  }
  void ResetTargets() const {
    fs::remove_all(dir_ + "game");
    fs::create_directories(dir_ + "game");
    for (int i = 0; i < kTargets; ++i) testing_support::WriteBytes(Target(i), OldContents(i));
  }
  std::string Target(int i) const { return dir_ + "game/f" + std::to_string(i) + ".bin"; }

  // `ahead`: the copies made ahead on threads and renamed in order, as the restore makes them.
  std::optional<os::ChildProcess> Start(bool ahead) const {
    const std::string program = VEQ_SAFE_WRITE_CHILD;
    std::vector<std::string> args = {program, dir_ + "part.000", dir_ + "game", std::to_string(kTargets),
                                     std::to_string(kSize)};
    if (ahead) args.push_back("ahead");
    os::StartOptions options;
    options.group = os::ProcessGroup::Inherit;
    return os::ChildProcess::Start(os::NativePath(program), args, options);
  }

  // How many targets are new; a target that is neither old nor new fails the test.
  int CheckTargets(const std::string& when) const {
    int fresh = 0;
    for (int i = 0; i < kTargets; ++i) {
      const std::string bytes = testing_support::ReadBytes(Target(i));
      if (bytes == OldContents(i)) continue;
      if (bytes == NewContents(i)) {
        ++fresh;
        continue;
      }
      ADD_FAILURE() << when << ": target " << i << " holds " << bytes.size() << " bytes, neither old nor new";
    }
    return fresh;
  }

 private:
  std::string dir_;
  std::string part_;
};

void KillAtRandomPoints(bool ahead) {
  os::TempFolder dir;
  CrashRun run(dir.path());

  // One whole run first: how long the kill window is, and that it works.
  run.ResetTargets();
  const auto start = Clock::now();
  std::optional<os::ChildProcess> whole = run.Start(ahead);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->Wait(os::ChildProcess::kNoTimeLimit), 0);
  const auto wholeUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  ASSERT_EQ(run.CheckTargets("complete run"), kTargets);

  const unsigned seed = std::random_device{}();
  std::printf("crash test seed %u, whole run %lld us\n", seed, static_cast<long long>(wholeUs));
  std::mt19937 random(seed);
  // The kill window follows the machine's pace: a run that was already over
  // narrows it, a kill before the first file widens it.
  double window = static_cast<double>(wholeUs);
  int partly = 0;
  int round = 0;
  for (; round < 200 && partly < 20; ++round) {
    run.ResetTargets();
    std::optional<os::ChildProcess> child = run.Start(ahead);
    ASSERT_TRUE(child);
    const auto delay = static_cast<long long>(std::uniform_real_distribution<double>(0, window)(random));
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    child->Signal(SIGKILL);
    // Killed, or done before the kill came.
    const std::optional<int> ended = child->Wait(os::ChildProcess::kNoTimeLimit);
    ASSERT_TRUE(ended == 128 + SIGKILL || ended == 0) << ended.value_or(-2);
    const int fresh = run.CheckTargets("seed " + std::to_string(seed) + " round " + std::to_string(round) +
                                       " killed after " + std::to_string(delay) + " us");
    if (fresh == kTargets) window *= 0.8;
    if (fresh == 0) window *= 1.2;
    if (fresh > 0 && fresh < kTargets) ++partly;
  }
  // The kills must have landed inside runs, not only before or after them.
  EXPECT_EQ(partly, 20) << "seed " << seed << ", " << round << " rounds";
}

TEST(SafeWriteCrash, AWriterKilledAnywhereLeavesOldOrCompleteFiles) { KillAtRandomPoints(false); }

TEST(SafeWriteCrash, CopiesMadeAheadOnThreadsKilledAnywhereLeaveOldOrCompleteFiles) { KillAtRandomPoints(true); }

}  // namespace
