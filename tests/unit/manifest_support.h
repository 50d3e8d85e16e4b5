#pragma once
// Helpers for the tests of the version, file-list and file-check parsers: a
// temporary folder, whole-file reads and writes, and a backend that records
// the message boxes instead of showing them.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/text_services.h"
#include "platform/rtl/strings.h"
#include "platform/ui/backend.h"

namespace manifest_test {

struct Box {
  ui::MessageBoxKind kind;
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
};

class RecordingBackend : public ui::Backend {
 public:
  ui::MessageBoxResult ShowMessageBox(ui::MessageBoxKind kind, const UnicodeString& caption,
                                      const UnicodeString& text) override {
    boxes.push_back({kind, rtl::Utf16ToUtf8(caption), rtl::Utf16ToUtf8(text)});
    return ui::MessageBoxResult::Ok;
  }
  ui::ScreenMetrics Screen() const override { return {}; }
  void Report(std::string_view channel, const UnicodeString& text) override {
    reports.push_back(std::string(channel) + ": " + rtl::Utf16ToUtf8(text));
  }
  void ConsoleLine(const UnicodeString&) override {}
  void OpenAddress(const std::string&) override {}
  void WaitForEvents(int) override {}
  void Wake() override {}
  bool IsHeadless() const override { return true; }

  std::vector<Box> boxes;
  std::vector<std::string> reports;
};

// A fresh folder (with trailing '/') that the recording backend and the error
// log use while the object lives; removed with everything in it afterwards.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veq-manifests-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern + "/";
    auto backend = std::make_unique<RecordingBackend>();
    backend_ = backend.get();
    ui::SetBackend(std::move(backend));
    Logs().exeDirA = dir_;
  }
  ~Sandbox() {
    ui::SetBackend(nullptr);
    Logs().exeDirA.clear();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + name; }
  const std::vector<Box>& boxes() const { return backend_->boxes; }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string full = path(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << bytes;
    return full;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  std::string ErrorLog() const { return Read("ComboError.log"); }

 private:
  std::string dir_;
  RecordingBackend* backend_ = nullptr;
};

// Makes `folder` the process's current folder while the object lives: the
// launcher resolves some bare names against it.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace manifest_test
