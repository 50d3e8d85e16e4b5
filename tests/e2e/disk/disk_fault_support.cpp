/*
 * Compares launcher folders with their expected contents after a disk fault and keeps one tally
 * for the whole process. The content checks record gtest failures without stopping the test and
 * add to the tally as they go; tests add their own faults and runs through the same Counts()
 * object. The side file search and the immutable flag helper report by return value alone. An
 * environment registered before main prints the tally after the tests have run.
 */
#include "tests/e2e/disk/disk_fault_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/file_helpers.h"

namespace disk_faults {

namespace fs = std::filesystem;

// Errors go to `ec` instead of being thrown: a root that cannot be opened gives an empty list, and
// an error on the way ends the walk with the names found so far.
std::vector<std::string> SideFiles(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(".")) names.push_back(it->path().string());
  }
  return names;
}

int ExpectOldOrNew(const Tree& seen, const Tree& before, const Tree& after, const std::vector<std::string>& ignored) {
  int checked = 0;
  // `ignored` only excuses names that neither tree has. A name that is also in `before` or `after`
  // is still compared below.
  auto known = [&](const std::string& name) {
    return before.contains(name) || after.contains(name) ||
           std::find(ignored.begin(), ignored.end(), name) != ignored.end();
  };
  for (const auto& [name, bytes] : seen) {
    EXPECT_TRUE(known(name)) << name << " is neither an old nor a new file";
  }
  for (const Tree* side : {&before, &after}) {
    for (const auto& [name, unused] : *side) {
      // A name in both trees was handled in the `before` round; skipping it here keeps it from
      // being counted twice.
      if (side == &after && before.contains(name)) continue;
      ++checked;
      const auto found = seen.find(name);
      const auto old = before.find(name);
      const auto fresh = after.find(name);
      const bool isOld = old != before.end() && found != seen.end() && found->second == old->second;
      const bool isNew = fresh != after.end() && found != seen.end() && found->second == fresh->second;
      // A file only the new version has may still be missing; an old one
      // the new version drops may already be gone.
      const bool notYet = found == seen.end() && (old == before.end() || fresh == after.end());
      // A file that both versions have must exist: when it is missing, all three conditions are
      // false and it counts as lost.
      if (!isOld && !isNew && !notYet) {
        ++Counts().filesLost;
        ADD_FAILURE() << name << " is neither its old nor its new version ("
                      << (found == seen.end() ? std::string("missing") : std::to_string(found->second.size()) + " bytes")
                      << ")";
      }
    }
  }
  Counts().filesChecked += checked;
  return checked;
}

void ExpectFile(const std::string& path, const std::string& bytes) {
  ++Counts().filesChecked;
  const std::string seen = testing_support::ReadBytes(path);
  if (seen == bytes) return;
  ++Counts().filesLost;
  // Only sizes are printed, since the contents can be large; two equal numbers mean that the bytes
  // differ.
  ADD_FAILURE() << path << " holds " << seen.size() << " bytes, not its " << bytes.size();
}

bool SetImmutable(const std::string& path, bool on) {
  // Read-only access is enough for the flag calls, and an immutable file could not be opened for
  // writing to clear its flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  // Flags are written only after a successful read; otherwise the zero from above would wipe the
  // file's other flags.
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

Tally& Counts() {
  // Created at the first call, so it is ready even for code that runs before main.
  static Tally tally;
  return tally;
}

}  // namespace disk_faults

namespace {

// The tally of the tests this process ran, on standard output at its end.
class TallyPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    const disk_faults::Tally& t = disk_faults::Counts();
    std::printf("disk fault matrix: %d faults tried, %d runs, %d files checked, %d files lost\n", t.faults, t.runs,
                t.filesChecked, t.filesLost);
  }
};

// gtest owns the environment and deletes it. The variable exists so that the registration runs
// during static initialization.
const auto* const kTallyPrinter = ::testing::AddGlobalTestEnvironment(new TallyPrinter);

}  // namespace
