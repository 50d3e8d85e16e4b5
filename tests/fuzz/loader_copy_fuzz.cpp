// The loader's copy of a waiting launcher over the old one, with the Nth
// write, flush or rename failing as a full disk or a failed rename would.
// Invariants: the launcher afterwards is either the old one with its old mode
// or exactly the new bytes, runnable and without a set-id bit; the result
// says which; no temporary file stays behind; without a fault the copy
// always succeeds.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "loader/unit1.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/os/atomic_file.h"
#include "platform/ui/application.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

const std::string kOldLauncher = "#!/bin/sh\necho old\n";

struct LoaderWindow {
  std::ostringstream out;
  std::ostringstream err;
  std::unique_ptr<ui::TApplication> application;
  std::unique_ptr<TForm1> form;

  LoaderWindow() {
    ui::SetBackend(std::make_unique<ui::HeadlessBackend>(ui::ScreenMetrics{}, false, out, err));
    application = std::make_unique<ui::TApplication>(std::make_unique<ui::ManualClock>());
    form = std::make_unique<TForm1>(application->Loop(), LoaderOptions{fuzz::ScratchFolder(), false, {}});
  }
};

TForm1& Loader() {
  static LoaderWindow window;
  return *window.form;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

size_t EntryCount(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  static constexpr std::array<unsigned, 5> kOldModes = {0755, 0644, 0700, 04755, 0500};
  const unsigned oldMode = input.PickValueInArray(kOldModes);
  os::FileFaults faults;
  faults.failWriteAt = input.ConsumeIntegralInRange<int>(0, 6);
  faults.failFlushAt = input.ConsumeIntegralInRange<int>(0, 3);
  faults.failRenameAt = input.ConsumeIntegralInRange<int>(0, 2);
  const size_t length = input.ConsumeIntegralInRange<size_t>(0, 2 * TForm1::kChunkBytes + 7);
  std::string pattern = input.ConsumeRemainingBytesAsString();
  if (pattern.empty()) pattern = "x";
  std::string update;
  while (update.size() < length) update += pattern;
  update.resize(length);

  TForm1& loader = Loader();
  const std::string folder = fuzz::ScratchFolder();
  const std::string launcher = folder + TForm1::kLauncherName;
  const std::string copy = folder + TForm1::kUpdateCopyName;
  // Removed first: an old launcher without write permission is replaced, not rewritten.
  fs::remove(launcher);
  testing_support::WriteBytes(launcher, kOldLauncher);
  FUZZ_CHECK(::chmod(launcher.c_str(), oldMode) == 0);
  testing_support::WriteBytes(copy, update);
  const size_t entriesBefore = EntryCount(folder);

  os::SetFileFaults(faults);
  const int result = loader.CopyUpdateFile(copy, launcher);
  os::SetFileFaults({});

  FUZZ_CHECK(result == 0 || result == -2);
  if (faults.failWriteAt == 0 && faults.failFlushAt == 0 && faults.failRenameAt == 0) FUZZ_CHECK(result == 0);
  const std::string now = testing_support::ReadBytes(launcher);
  if (result == 0) {
    FUZZ_CHECK(now == update);
    const unsigned mode = ModeOf(launcher);
    FUZZ_CHECK((mode & 0100) != 0 && (mode & 06000) == 0);
  } else {
    FUZZ_CHECK(now == kOldLauncher);
    FUZZ_CHECK(ModeOf(launcher) == oldMode);
  }
  FUZZ_CHECK(testing_support::ReadBytes(copy) == update);
  FUZZ_CHECK(EntryCount(folder) == entriesBefore);
  return 0;
}
