// VEQ_KAJ_Launcher: program start.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/launch_options.h"
#include "launcher/logic/core/port_settings.h"
#include "launcher/window/core/text_services.h"
#include "platform/backends/backend_choice.h"
#include "platform/net/proxy.h"
#include "platform/os/codepage.h"
#include "platform/os/process_replace.h"
#include "platform/rtl/thread.h"
#include "platform/ui/application.h"

namespace {

// The saved settings of this port, under the options of the command line.
void ApplySavedSettings(LaunchOptions& options) {
  std::string folder;
  try {
    folder = os::ExecutableDir();
  } catch (const std::exception&) {
    return;  // the window says so when it cannot find its folder either
  }
  logic::PortSettingsReading saved = logic::ReadPortSettings(os::NativePath(folder));
  options.startProblems = std::move(saved.problems);
  options.testMode = saved.settings.testMode;
  options.packageRun.waitLimitMs = int64_t{saved.settings.packageTimeoutMinutes} * 60 * 1000;
  options.downloadParts = saved.settings.downloadParts;
  options.stepTries = saved.settings.stepTries;
  options.signingKeys = saved.settings.signingKeys;
  options.downloadLimitKbps = saved.settings.downloadLimitKbps;
  options.proxy = saved.settings.proxy;
  options.mirrors = saved.settings.mirrors;
  options.runner = saved.settings.runner;
  options.winePrefix = saved.settings.winePrefix;
  options.quickStart = saved.settings.quickStart;
  if (os::SetAnsiCodePage(saved.settings.codePage)) {
    options.codePage = saved.settings.codePage;
  } else {
    options.startProblems.push_back(std::string(logic::kPortSettingsFileName) + ": unknown code page " +
                                    saved.settings.codePage + "; " + options.codePage + " is used");
  }
}

}  // namespace

int main(int argc, char** argv) {
  LaunchOptions options;
  options.serviceRestarts = TakeServiceRestarts();
  ApplySavedSettings(options);
  bool wantHelp = false;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto error = ParseLaunchOptions(args, options, wantHelp)) {
    std::cerr << "VEQ_KAJ_Launcher.exe: " << *error << "\n";
    return 2;
  }
  if (wantHelp) {
    std::cout << LaunchOptionsHelp();
    return 0;
  }
  if (!os::SetAnsiCodePage(options.codePage)) {
    const std::string problem = os::CodePageProblem(options.codePage);
    if (problem == os::kUnknownCodePage) {
      std::cerr << "VEQ_KAJ_Launcher.exe: unknown code page " << options.codePage << "\n";
    } else {
      std::cerr << "VEQ_KAJ_Launcher.exe: --codepage " << options.codePage << " is refused: " << problem << "\n";
    }
    return 2;
  }
  // Every request of this run (service answers, lists, files, pictures).
  net::SetProxy(options.proxy);
  ui::SetBackend(ui::ChooseBackend({options.headless, options.screen, options.verbose, ::isatty(STDOUT_FILENO) == 1},
                                   std::cout, std::cerr));
  // The launcher's headless ways (ending at the ready state, --play) follow
  // the backend it got, whatever was asked for.
  options.headless = ui::CurrentBackend().IsHeadless();

  ui::TApplication application(std::make_unique<ui::SteadyClock>(ui::ClockSpeedFromEnvironment(options.headless)));
  std::unique_ptr<TForm2> form;
  try {
    form = std::make_unique<TForm2>(application.Loop(), options);
  } catch (const std::exception& e) {
    // The application's standard display of an exception that escaped
    // construction; the program ends.
    ui::CurrentBackend().ShowMessageBox(ui::MessageBoxKind::Error, u"VEQ_KAJ_Launcher", logic::Widen(e.what()));
    return 1;
  }
  // Like the application's standard exception display: an error escaping an
  // event handler is shown and the launcher goes on.
  application.Loop().OnException = [&form](const std::exception& e) { form->ShowEscapedError(e); };
  form->SetMainForm(true);
  form->FormCreate();
  if (application.Terminated()) return 1;
  ui::CurrentBackend().ShowForm(*form);
  application.Run();
  // Workers still finishing their last report get it answered before the
  // window goes away.
  rtl::WaitForAllThreads(5000);
  return form->ClosedByError() ? 1 : 0;
}
