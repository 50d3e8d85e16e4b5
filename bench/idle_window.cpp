// CPU of the launcher window while nothing happens (the 20 ms animation
// timer running, nothing downloading), against the same window with the
// download spinner turning, which redraws on every tick, and downloading:
// the spinner turning while the progress picture, the percentage and the
// speed line move as a download's reports move them (50 a second).
// Usage: bench_idle_window [SECONDS]; needs a display (xvfb-run -a works).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/download/package_walk.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/ui/application.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measured {
  double cpuPercent;
  uint64_t frames;
};

// Runs the loop as the program's Run does, for `seconds`, and measures the
// process's CPU meanwhile.
Measured RunFor(ui::TApplication& app, ui::SdlBackend& backend, int seconds) {
  const uint64_t framesBefore = backend.FramesDrawn();
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    app.ProcessMessages();
    const int64_t next = app.Loop().MsUntilNextTimer();
    backend.WaitForEvents(next < 0 ? 1000 : static_cast<int>(std::min<int64_t>(next, 1000)));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Measured{100.0 * (CpuSeconds() - cpuBefore) / wall, backend.FramesDrawn() - framesBefore};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  std::string why;
  auto owned = ui::SdlBackend::Open(false, std::cout, std::cerr, &why);
  if (!owned) {
    std::cerr << "bench_idle_window: no display (" << why << "); run it under xvfb-run -a\n";
    return 0;
  }
  ui::SdlBackend& backend = *owned;
  ui::SetBackend(std::move(owned));

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "veq_idle_window";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy(VEQ_SOURCE_DIR "/launcher/resources/LancherRes", folder / "LancherRes",
                        std::filesystem::copy_options::recursive);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

  ui::TApplication app(std::make_unique<ui::SteadyClock>());
  LaunchOptions options;
  options.exeDir = folder.string() + "/";
  TForm2 form(app.Loop(), options);
  form.SetMainForm(true);
  form.FormCreate();
  // The state machine stays parked: no service is asked, nothing downloads.
  form.onStartTimer.SetEnabled(false);
  backend.ShowForm(form);

  const Measured idle = RunFor(app, backend, seconds);
  std::printf("window idle, %d s: %.2f %% of one core, %llu frames drawn\n", seconds, idle.cpuPercent,
              static_cast<unsigned long long>(idle.frames));

  form.ImageBlank.Visible = true;
  form.ImgDownLoadAni.Visible = true;
  form.downloadAniOn = true;
  const Measured spinning = RunFor(app, backend, std::min(seconds, 10));
  std::printf("spinner turning, %d s: %.2f %% of one core, %llu frames drawn\n", std::min(seconds, 10),
              spinning.cpuPercent, static_cast<unsigned long long>(spinning.frames));

  // A download's reports: the walk's table and bytes, the part's bar and
  // speed, the display updated as the part's reports update it.
  form.walk.fileTable.assign(1, logic::STRUCT_DOWNLOAD_URL_TABLE{});
  form.walk.fileTable[0].fileName = u"VEQ_Full_10000.exe";
  constexpr int32_t kFileBytes = 1 << 30;
  form.walk.totalBytes = kFileBytes;
  form.walk.doneBytes = 0;
  form.ResetPartProgress(0, kFileBytes);
  form.ImageCurrentBG.Visible = true;
  form.ImageTotalBG.Visible = true;
  form.LabelNowFilename.Visible = true;
  form.LabelNowFilename.Text = u"VEQ_Full_10000.exe";
  int32_t bytes = 0;
  ui::TTimer reports(app.Loop(), "reports");
  reports.SetInterval(20);
  reports.OnTimer = [&] {
    bytes = std::min(kFileBytes, bytes + kFileBytes / 600);
    form.ShowPartProgress(0, bytes, 30 << 20, nullptr);
  };
  reports.SetEnabled(true);
  const Measured downloading = RunFor(app, backend, std::min(seconds, 10));
  reports.SetEnabled(false);
  std::printf("downloading, %d s: %.2f %% of one core, %llu frames drawn\n", std::min(seconds, 10),
              downloading.cpuPercent, static_cast<unsigned long long>(downloading.frames));
  std::printf("ratio spinner / idle: %.1f\n", idle.cpuPercent > 0 ? spinning.cpuPercent / idle.cpuPercent : 0.0);
  std::printf("downloading: %.2f %% of one core (goal < 5 %%)\n", downloading.cpuPercent);
  std::printf("RATIO window_spinner_core_percent %.2f <5\n", spinning.cpuPercent);
  std::printf("RATIO window_downloading_core_percent %.2f <5\n", downloading.cpuPercent);
  std::printf("RATIO window_idle_core_percent %.2f <1.5\n", idle.cpuPercent);
  std::filesystem::remove_all(folder);
  return 0;
}
