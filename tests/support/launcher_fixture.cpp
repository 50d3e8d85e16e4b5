/*
 * Gives each test its own launcher folder, runtime folder, headless backend and manual clock, and
 * puts the process back as it was afterwards. The constructor changes process-wide state (working
 * folder, XDG_RUNTIME_DIR, the backend slot), so two of these objects must not live at once in one
 * process. The window itself is built late, by the first Form(), which lets a test adjust the
 * options before.
 */
#include "tests/support/launcher_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/os/process_start.h"
#include "platform/ui/clock.h"
#include "tests/support/file_helpers.h"

LauncherTest::LauncherTest() {
  testing_support::CopyTree(std::string(VEQ_SOURCE_DIR) + "/launcher/resources/LancherRes",
                            dir_.path() + "LancherRes");
  std::string cwd(PATH_MAX, '\0');
  // Assigning through c_str() drops the padding after the terminator. When getcwd fails, savedCwd_
  // stays empty and the destructor leaves the working folder alone.
  if (::getcwd(cwd.data(), cwd.size()) != nullptr) savedCwd_ = cwd.c_str();
  if (::chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_.path();
  // The single-instance lock lives in the runtime folder: one per test.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    // The flag tells a variable that was set but empty from one that was not set, so that each is
    // restored as it was.
    hadRuntimeDir_ = true;
    savedRuntimeDir_ = runtime;
  }
  ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);

  auto backend = std::make_unique<ui::HeadlessBackend>(ui::ScreenMetrics{}, false, out_, err_);
  // The raw pointer is taken before the move, which leaves `backend` empty.
  backend_ = backend.get();
  ui::SetBackend(std::move(backend));
  application_ = std::make_unique<ui::TApplication>(std::make_unique<ui::ManualClock>());
  options_.exeDir = dir_.path();
}

LauncherTest::~LauncherTest() {
  // A download still running would wait for this thread's loop for ever.
  if (form_ && !form_->walk.downloadIdle) form_->FormClose();
  // The window was built on application_'s loop, so it goes before the application.
  form_.reset();
  // Programs the window started (stand-in clients and loaders) are collected
  // here, so none is left behind as a process nobody waits for.
  os::CollectStartedPrograms(5000);
  application_.reset();
  ui::SetBackend(nullptr);
  if (hadRuntimeDir_) {
    ::setenv("XDG_RUNTIME_DIR", savedRuntimeDir_.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  // This runs before dir_ is destroyed, so the process has left the temporary folder by then.
  if (!savedCwd_.empty() && ::chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
}

TForm2& LauncherTest::Form() {
  if (!form_) {
    // The screen option is passed on only here; a later change waits for DropForm() and the next
    // Form().
    backend_->SetScreen(options_.screen);
    form_ = std::make_unique<TForm2>(Loop(), options_);
    form_->SetMainForm(true);
    form_->FormCreate();
  }
  return *form_;
}

void LauncherTest::WriteFile(const std::string& name, std::string_view bytes) const {
  testing_support::WriteBytes(Path(name), bytes);
}

std::string LauncherTest::ReadFile(const std::string& name) const {
  return testing_support::ReadBytes(Path(name));
}

bool LauncherTest::Exists(const std::string& name) const { return testing_support::PathExists(Path(name)); }

std::vector<std::string> LauncherTest::BoxLines() const {
  std::vector<std::string> lines;
  for (const auto& box : backend_->Boxes()) lines.push_back(ui::HeadlessBackend::BoxLine(box.caption, box.text));
  return lines;
}

std::vector<std::string> LauncherTest::ConsoleLines() {
  std::vector<std::string> lines;
  for (const auto& line : Form().Console.Lines()) lines.push_back(rtl::Utf16ToUtf8(line));
  return lines;
}

// The single entry replaces whatever table the walk held, and the status is in place before the
// first step runs.
void LauncherTest::StartCommandWalk(TForm2& f, const std::u16string& command, const std::u16string& argument,
                                    int32_t status) {
  logic::STRUCT_DOWNLOAD_URL_TABLE entry;
  entry.fileName = command;
  entry.url = argument;
  f.walk.fileTable = {entry};
  f.status = status;
  f.StartPackageSteps();
}
