/*
 * Gives each loader test a temporary folder, a headless backend that records message boxes, and a
 * clock that moves only by hand. The backend is installed before the application is made. Form()
 * builds the window on first call, so a test can arrange the folder beforehand.
 */
#pragma once
// A loader folder of the test's own, with the loader's window on the
// headless backend and a manual clock; the loader's form is made on first
// use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "loader/unit1.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/os/atomic_file.h"
#include "platform/os/process_start.h"
#include "platform/os/temp_folder.h"
#include "platform/ui/application.h"
#include "tests/support/file_helpers.h"

class LoaderFolderTest : public ::testing::Test {
 protected:
  LoaderFolderTest() {
    auto backend = std::make_unique<ui::HeadlessBackend>(ui::ScreenMetrics{}, false, out_, err_);
    // Taken before the move, since ownership passes to SetBackend and BoxLines still has to read
    // the boxes.
    backend_ = backend.get();
    ui::SetBackend(std::move(backend));
    application_ = std::make_unique<ui::TApplication>(std::make_unique<ui::ManualClock>());
  }
  ~LoaderFolderTest() override {
    os::SetFileFaults({});
    // The form was built on the application's loop, so it goes first. Started programs are
    // collected while dir_ still exists, because members are destroyed only after this body.
    form_.reset();
    os::CollectStartedPrograms(5000);
    application_.reset();
    ui::SetBackend(nullptr);
  }

  // The update copy as downloaded: no run bit.
  void PlaceUpdateCopy(const std::string& bytes) {
    std::filesystem::create_directories(dir_.path() + "LoadUpdate");
    testing_support::WriteBytes(UpdateCopy(), bytes);
  }
  TForm1& Form() {
    // After form_.reset() the next call builds a fresh form on the same loop, which lets one test
    // run several cases.
    if (!form_) form_ = std::make_unique<TForm1>(application_->Loop(), LoaderOptions{dir_.path(), false, {}});
    return *form_;
  }
  std::vector<std::string> BoxLines() const {
    std::vector<std::string> lines;
    for (const auto& box : backend_->Boxes()) lines.push_back(ui::HeadlessBackend::BoxLine(box.caption, box.text));
    return lines;
  }
  // The names in the loader folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so without the sort a comparison with a fixed list
    // could fail.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Launcher() const { return dir_.path() + "VEQ_KAJ_Launcher.exe"; }
  std::string UpdateCopy() const { return dir_.path() + "LoadUpdate/VEQ_KAJ_Launcher.exe"; }

  os::TempFolder dir_;
  std::ostringstream out_, err_;
  ui::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<ui::TApplication> application_;
  std::unique_ptr<TForm1> form_;
};
