#pragma once
// TForm1: the loader's only window. Two seconds after it is built it swaps a
// waiting new launcher from LoadUpdate/ into place, starts the launcher and
// closes, which ends the program.
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/ui/form.h"

struct LoaderOptions {
  // The loader's folder with a trailing '/'.
  std::string exeDir;
  // Started by a headless launcher that handed its process over: the loader
  // ends by becoming the launcher, started with `launcherArgs`, instead of
  // starting it beside itself.
  bool replaceProcess = false;
  std::vector<std::string> launcherArgs;
};

class TForm1 : public ui::TForm {
  bool designLoaded_;  // first, so the design exists before the references bind
  bool LoadLoaderDesign();

 public:
  TForm1(ui::EventLoop& loop, LoaderOptions options);
  ~TForm1() override;

  static constexpr const char* kLauncherName = "VEQ_KAJ_Launcher.exe";
  static constexpr const char* kUpdateCopyName = "LoadUpdate/VEQ_KAJ_Launcher.exe";
  static constexpr size_t kChunkBytes = 65536;
  // The launcher's signing state: once it exists, a new launcher is swapped
  // in only when its SHA-256 is the signed one recorded there
  // ("launcher_sha256=HEX").
  static constexpr const char* kSigningStateName = "VEQ_Signing.state";

  // The single-instance mutex a launcher holds while it runs in its folder
  // (the launcher's own name for it), and how long a swap waits for the old
  // launcher to close and let go of it.
  static constexpr const char16_t* kLauncherMutexName = u"VEQ.KAJ.FR.OrvalenCreate!TTN320";
  static constexpr int kLauncherCloseWaitMs = 30000;

  void TimerMainTimer();
  void InstallLauncherUpdate();
  // Why the update copy must not be swapped in (signed updates are on and
  // its SHA-256 is not the recorded one); empty when it may.
  std::string SignedCopyRefusal(const std::string& source);
  void StartLauncher();
  // Copies `source` over `target` through a side file that takes the
  // target's place only once complete and on disk; 0 on success, -2 on
  // failure (the target is then as it was).
  int CopyUpdateFile(const std::string& source, const std::string& target);

  // The program's exit status: 1 when a handed-over run could not become
  // the launcher.
  int ExitCode() const { return exitCode_; }

  ui::TLabel& Label1;
  ui::TTimer& TimerMain;

 private:
  void SetLabelCaption(const UnicodeString& text);
  void ShowErrorBox(const std::string& text);

  LoaderOptions options_;
  int exitCode_ = 0;
};

// The loader's window, set while it lives.
extern TForm1* Form1;
