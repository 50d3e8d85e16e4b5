#pragma once
// A TForm2 on the headless backend with a manual clock, in a temporary
// launcher folder that holds the LancherRes pictures and is the working
// folder while the test runs.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/launch_options.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/os/temp_folder.h"
#include "platform/ui/application.h"

class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest();
  ~LauncherTest() override;

  // Options for the window; change them before the first Form().
  LaunchOptions& Options() { return options_; }
  // Builds the window (and runs FormCreate) on first use.
  TForm2& Form();
  bool FormBuilt() const { return form_ != nullptr; }
  // Drops the window, as when the launcher ended; the next Form() is a new
  // run in the same folder.
  void DropForm() { form_.reset(); }

  ui::HeadlessBackend& Backend() { return *backend_; }
  ui::EventLoop& Loop() { return application_->Loop(); }
  // Moves the manual clock forward, firing every timer on its way.
  void Advance(uint64_t ms) { Loop().Advance(ms); }
  // n ticks of the 1000 ms timers.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Advance(1000);
  }

  const std::string& Dir() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_.path() + name; }
  void WriteFile(const std::string& name, std::string_view bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

  // Message boxes seen so far, each as "[caption] text".
  std::vector<std::string> BoxLines() const;
  std::string StdOut() const { return out_.str(); }
  std::string StdErr() const { return err_.str(); }
  // Console memo lines in UTF-8.
  std::vector<std::string> ConsoleLines();
  // Walks a table of one command entry (":Exec", ":Restore", ...) with
  // `argument`, the state machine set to `status`.
  void StartCommandWalk(TForm2& f, const std::u16string& command, const std::u16string& argument, int32_t status);

 private:
  os::TempFolder dir_;
  std::string savedCwd_;
  std::string savedRuntimeDir_;
  bool hadRuntimeDir_ = false;
  std::ostringstream out_;
  std::ostringstream err_;
  ui::HeadlessBackend* backend_ = nullptr;  // owned by the backend slot
  std::unique_ptr<ui::TApplication> application_;
  LaunchOptions options_;
  std::unique_ptr<TForm2> form_;
};
