// The installed launcher, headless against nginx, killed with SIGKILL (with
// everything it started) at random moments of a full installation and of an
// update, then started again until a run reaches the ready state: the game
// folder must then hold the newest published release byte for byte and
// nothing else.
//
// The kill moments come from a seeded generator; the seed is printed, and
// VEQ_KILL_SEED=N replays it (the moments, not the machine's timing).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/logic/download/resume_record.h"
#include "launcher/logic/manifests/version_info.h"
#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_service.h"

namespace {

using os::ProcessGroup;
using os::TempFolder;
using publisher_test::Bytes;
using publisher_test::Differences;
using publisher_test::ReadTree;
using testing_support::ChildProcess;
using testing_support::ProcessesInFolder;
using Clock = std::chrono::steady_clock;
using Tree = std::map<std::string, std::string>;

// The launcher's timers run this many times faster, so that a run is mostly
// downloads, restores and packages rather than one-second ticks.
constexpr const char* kClockSpeed = "50";
constexpr int kRunLimitMs = 120000;
// Small part files, so that a restore pack has several.
constexpr const char* kPartSize = "262144";

// What the launcher writes for itself beside the game as it runs.
const std::set<std::string>& LauncherOwnFiles() {
  static const std::set<std::string> own = {"Version.txt", "VEQ_VersionInfo.txt", "ServerList.txt",
                                            "ip.txt",      "VEQ_Launcher.CFG",    "ComboError.log"};
  return own;
}

// A game of many files in nested folders (several restore batches), an
// empty file and a Chinese name, and a release that changes a third of the
// files, removes two and adds one.
std::vector<Tree> Releases() {
  Tree v1;
  for (unsigned i = 0; i < 60; ++i) {
    v1["data/pack" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".bin"] = Bytes(3000 + 1500 * i, i + 1);
  }
  v1["game.bin"] = Bytes(40000, 100);
  v1["data/empty.map"] = "";
  v1["data/text/中文.txt"] = "你好";
  v1["old/obsolete.bin"] = Bytes(700, 101);
  Tree v2 = v1;
  for (unsigned i = 0; i < 60; i += 3) {
    v2["data/pack" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".bin"] = Bytes(4000 + 2000 * i, i + 50);
  }
  v2["game.bin"][39999] ^= 0x5a;
  v2["data/text/中文.txt"] = "你好, 世界";
  v2.erase("old/obsolete.bin");
  v2.erase("data/empty.map");
  v2["data/sound/new.ogg"] = Bytes(30000, 102);
  return {v1, v2};
}

// How hard a case is tried: fresh folders (rounds), and the starts of each
// that are killed before one is let run to its end.
struct KillPlan {
  int rounds = 2;
  int killsPerRound = 4;
  std::optional<uint64_t> seed;  // a seed that once showed a fault
};

uint64_t SeedFor(const KillPlan& plan) {
  if (const char* replay = std::getenv("VEQ_KILL_SEED")) return std::strtoull(replay, nullptr, 10);
  return plan.seed ? *plan.seed : std::random_device{}();
}

struct RoundCounts {
  int rounds = 0;
  int starts = 0;
  int killsLanded = 0;  // kills that met a running launcher
  int filesChecked = 0;
  int filesLost = 0;  // release files missing or wrong, and stray files
};

class KillTest : public publisher_test::PublishedSiteTest {
 protected:
  KillTest() {
    InstallLauncher(start_.path());
    launcherFiles_ = ReadTree(start_.path());
  }

  // Installs what the site offers now into the start folder, as an earlier
  // run of the launcher would have; those files become the old release.
  void InstallOldRelease() {
    publisher_test::InstallFromSite(Site() + "/", service_->Origin(), start_.path());
  }

  // Kills everything the launcher started: its process group, and what
  // left the group (packages run in sessions of their own) but still works
  // in the launcher folder.
  static void KillAll(ChildProcess& launcher, const std::string& dir) {
    launcher.KillGroup();
    for (int sweep = 0; sweep < 50; ++sweep) {
      const std::vector<pid_t> left = ProcessesInFolder(dir);
      if (left.empty()) return;
      for (pid_t pid : left) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "processes still run in " << dir;
  }

  struct RunOutcome {
    std::optional<int> status;  // nullopt: killed
    std::string output;
    int64_t ms = 0;
  };
  // One start of the installed launcher in `dir`, killed after `killAfterMs`
  // (never when negative).
  RunOutcome StartLauncher(const std::string& dir, int64_t killAfterMs) {
    const auto begin = Clock::now();
    ChildProcess launcher(dir + "VEQ_KAJ_Launcher.exe", {"--headless", "--verbose"}, dir,
                          {{"XDG_RUNTIME_DIR", runtime_.path()}, {"VEQ_CLOCK_SPEED", kClockSpeed}},
                          ProcessGroup::Own);
    RunOutcome outcome;
    outcome.status = launcher.Wait(killAfterMs < 0 ? kRunLimitMs : static_cast<int>(killAfterMs));
    if (!outcome.status) KillAll(launcher, dir);
    outcome.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    outcome.output = launcher.StdOut() + launcher.StdErr();
    return outcome;
  }

  // The folder after a run that reached the ready state: the launcher's own
  // files unchanged, the release's files byte for byte, nothing else.
  void CheckFolder(const std::string& dir, const Tree& release, int32_t version, RoundCounts& counts) {
    Tree files = ReadTree(dir);
    for (const auto& [name, bytes] : launcherFiles_) {
      EXPECT_TRUE(files[name] == bytes) << name << " differs";
      files.erase(name);
    }
    for (const std::string& own : LauncherOwnFiles()) files.erase(own);
    const std::set<std::string> wrong = Differences(files, release);
    EXPECT_EQ(wrong, std::set<std::string>{}) << dir;
    EXPECT_EQ(logic::ReadVersionFile(os::AnsiPath(dir + "Version.txt")), version);
    counts.filesChecked += static_cast<int>(release.size());
    counts.filesLost += static_cast<int>(wrong.size());
  }

  // One round: a copy of the start folder, started and killed at moments
  // drawn within a clean run's length until a start runs to its end.
  void KillRound(std::mt19937_64& random, int64_t cleanMs, int kills, const Tree& release, int32_t version,
                 RoundCounts& counts) {
    TempFolder round;
    testing_support::CopyTree(start_.path(), round.path());
    std::uniform_int_distribution<int64_t> moment(0, cleanMs);
    ++counts.rounds;
    std::string history;
    for (int start = 0;; ++start) {
      const int64_t killAfter = start < kills ? moment(random) : -1;
      const RunOutcome run = StartLauncher(round.path(), killAfter);
      ++counts.starts;
      history += run.status ? " ran " + std::to_string(run.ms) + " ms"
                            : " killed at " + std::to_string(killAfter) + " ms";
      if (!run.status) {
        ASSERT_GE(killAfter, 0) << "the launcher did not end within " << kRunLimitMs << " ms:" << history << "\n"
                                << run.output;
        ++counts.killsLanded;
        continue;
      }
      ASSERT_EQ(run.status, 0) << history << "\n" << run.output;
      ASSERT_NE(run.output.find("version: Client Packet V"), std::string::npos) << history << "\n" << run.output;
      break;
    }
    CheckFolder(round.path(), release, version, counts);
    if (HasFailure()) std::cout << "  round:" << history << "\n";
  }

  // A clean run for its length, then `rounds` kill rounds.
  void KillRounds(const char* name, const KillPlan& plan, const Tree& release, int32_t version) {
    const uint64_t seed = SeedFor(plan);
    std::cout << "[ KILLSEED ] " << name << ": VEQ_KILL_SEED=" << seed << "\n";
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 random(seed);
    const auto begin = Clock::now();

    RoundCounts counts;
    TempFolder clean;
    testing_support::CopyTree(start_.path(), clean.path());
    const RunOutcome run = StartLauncher(clean.path(), -1);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("version: Client Packet V"), std::string::npos) << run.output;
    CheckFolder(clean.path(), release, version, counts);
    ASSERT_FALSE(HasFailure());
    for (int i = 0; i < plan.rounds && !HasFatalFailure(); ++i) {
      KillRound(random, run.ms, plan.killsPerRound, release, version, counts);
    }

    const auto totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    std::cout << "[ KILLS    ] " << name << ": clean run " << run.ms << " ms, " << counts.rounds << " rounds, "
              << counts.starts << " starts, " << counts.killsLanded << " kills landed, "
              << counts.starts - counts.rounds << " restarts, " << counts.filesChecked << " files checked, "
              << counts.filesLost << " lost, " << totalMs << " ms\n";
  }

  TempFolder start_;  // the launcher folder each round starts from
  Tree launcherFiles_;
};

TEST_F(KillTest, AFullInstallationFromARestorePackSurvivesKills) {
  const std::vector<Tree> releases = Releases();
  Run({"full", Release(0, releases[0]), "--version", "1.0.0", "--site", Site(), "--as", "restore", "--part-size",
       kPartSize});
  KillRounds("full restore", {}, releases[0], 10000);
}

// Kills during a restore left the safe writer's temporary files beside the
// game's files for good; the next write of the same file now removes them.
TEST_F(KillTest, KillsThatOnceLeftTemporaryFilesLeaveNone) {
  const std::vector<Tree> releases = Releases();
  Run({"full", Release(0, releases[0]), "--version", "1.0.0", "--site", Site(), "--as", "restore", "--part-size",
       kPartSize});
  KillRounds("full restore, seed of the left-over temporary files",
             {.rounds = 2, .killsPerRound = 3, .seed = 2273140972}, releases[0], 10000);
}

TEST_F(KillTest, AFullInstallationFromAPackageSurvivesKills) {
  const std::vector<Tree> releases = Releases();
  Run({"full", Release(0, releases[0]), "--version", "1.0.0", "--site", Site(), "--as", "exec"});
  // The runner's two-second wait after the package makes this case the
  // longest: one kill less per round.
  KillRounds("full exec", {.rounds = 2, .killsPerRound = 3, .seed = {}}, releases[0], 10000);
}

TEST_F(KillTest, AnUpdateSurvivesKills) {
  const std::vector<Tree> releases = Releases();
  const std::string v1 = Release(0, releases[0]);
  const std::string v2 = Release(1, releases[1]);
  Run({"full", v1, "--version", "1.0.0", "--site", Site(), "--as", "exec"});
  InstallOldRelease();
  ASSERT_FALSE(HasFatalFailure());
  Run({"update", v1, v2, "--version", "1.0.1", "--site", Site(), "--as", "restore", "--part-size", kPartSize});
  KillRounds("update", {}, releases[1], 10001);
}

// A launcher killed in the middle of a large file keeps what it had
// flushed: the next start fetches only the rest. A file list of one 1 GiB
// file, four parts, one SIGKILL once the kept record names a third of it.
class KilledTransferTest : public ::testing::Test {
 protected:
  static constexpr int64_t kSize = int64_t{1} << 30;

  KilledTransferTest() {
    const std::string site = site_.path();
    testing_support::LetServiceWorkersIn(site);
    const std::string checksum = WriteLargeFile(site + "pkg/big.bin");
    service_ = std::make_unique<testing_support::NginxService>(site);
    const std::string url = service_->Url("/pkg/big.bin");
    testing_support::WriteBytes(site + "api/kv/dire_command", "maintain=0\r\n");
    testing_support::WriteBytes(site + "api/get-server-list-prod", "0,First,10.1.2.3:7000,5\r\n");
    testing_support::WriteBytes(site + "pkg/fileList.txt",
                                "1\r\nbig.bin," + url + "," + std::to_string(kSize) + "," + checksum + "\r\n");
    testing_support::WriteBytes(site + "api/get-version-info-prod", "0\r\n10203\r\n1024\r\n" +
                                                                       service_->Url("/pkg/fileList.txt") + "\r\n" +
                                                                       service_->Url("/promo.png") + "\r\n");
    testing_support::InstallLauncherInto(dir_.path());
    testing_support::WriteBytes(dir_.path() + "api_url.txt",
                                service_->Url("/api/get-version-info-prod") + "\r\n" +
                                    service_->Url("/api/get-server-list-prod") + "\r\n" +
                                    service_->Url("/api/get-kv?k=") + "\r\n");
    testing_support::WriteBytes(dir_.path() + "VEQ_Launcher.settings", "download_parts = 4\n");
  }

  // A pattern that differs at every offset, so a byte at a wrong place
  // shows; returns the file list's checksum text of it.
  static std::string WriteLargeFile(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 20);
    uint64_t x = 88172645463325252ull;
    unsigned sum = 0;
    for (int64_t done = 0; done < kSize; done += static_cast<int64_t>(block.size() * 8)) {
      for (uint64_t& word : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        word = x;
        for (int i = 0; i < 8; ++i) sum += static_cast<unsigned>((x >> (8 * i)) & 0xff);
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02x", sum % 256);
    return text;
  }

  int64_t KeptBytes() const {
    const std::optional<logic::ResumeRecord> record =
        logic::ParseResumeRecord(testing_support::ReadBytes(dir_.path() + ".big.bin.~kept.rec"));
    int64_t kept = 0;
    if (record) {
      for (const logic::ByteSpan& span : record->have) kept += span.end - span.start;
    }
    return kept;
  }

  ChildProcess Start() {
    return ChildProcess(dir_.path() + "VEQ_KAJ_Launcher.exe", {"--headless", "--verbose"}, dir_.path(),
                        {{"XDG_RUNTIME_DIR", runtime_.path()}, {"VEQ_CLOCK_SPEED", kClockSpeed}},
                        ProcessGroup::Own);
  }

  TempFolder site_;
  TempFolder dir_;
  TempFolder runtime_;
  std::unique_ptr<testing_support::NginxService> service_;
};

TEST_F(KilledTransferTest, TheNextStartFetchesOnlyWhatTheKilledOneHadNotFlushed) {
  const auto begin = Clock::now();
  int64_t keptAtKill = 0;
  {
    ChildProcess launcher = Start();
    while (!launcher.Wait(5)) {
      keptAtKill = KeptBytes();
      if (keptAtKill >= kSize / 3) break;
      ASSERT_LT(Clock::now() - begin, std::chrono::seconds(120)) << launcher.StdOut() << launcher.StdErr();
    }
    ASSERT_GE(keptAtKill, kSize / 3) << "the launcher ended before the kill:\n" << launcher.StdOut() << launcher.StdErr();
    launcher.KillGroup();
  }
  ASSERT_LT(keptAtKill, kSize) << "killed too late";
  EXPECT_FALSE(testing_support::PathExists(dir_.path() + "big.bin"));

  ChildProcess again = Start();
  const std::optional<int> status = again.Wait(kRunLimitMs);
  ASSERT_EQ(status, 0) << again.StdOut() << again.StdErr();
  // The file passed the launcher's check at the first try of this start
  // (the walk then removes the package it installed).
  const std::string log = testing_support::ReadBytes(dir_.path() + "ComboError.log");
  EXPECT_NE(log.find("Download of big.bin resumed: "), std::string::npos) << log;
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_NE(again.StdOut().find("下载线程完毕 big.bin"), std::string::npos);
  // The progress starts from the bytes already there.
  const std::string out = again.StdOut();
  const std::string progress = "progress: [1/1] big.bin ";
  double firstShown = 0;
  for (size_t at = out.find(progress); at != std::string::npos && firstShown == 0; at = out.find(progress, at + 1)) {
    firstShown = std::strtod(out.c_str() + at + progress.size(), nullptr);
  }
  EXPECT_GE(firstShown, 100.0 * static_cast<double>(keptAtKill) / static_cast<double>(kSize) - 0.1) << out;
  EXPECT_FALSE(testing_support::PathExists(dir_.path() + ".big.bin.~kept"));
  EXPECT_FALSE(testing_support::PathExists(dir_.path() + ".big.bin.~kept.rec"));
  const int64_t served = service_->BodyBytesSent("/pkg/big.bin");
  std::cout << "[ RESUMED  ] killed with " << keptAtKill << " of " << kSize << " bytes kept; " << served
            << " bytes served in all (" << static_cast<double>(served) / static_cast<double>(kSize) << " of the file), "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count() << " ms\n";
  EXPECT_LT(static_cast<double>(served), 1.2 * static_cast<double>(kSize));
  EXPECT_GE(served, kSize);
}

}  // namespace
