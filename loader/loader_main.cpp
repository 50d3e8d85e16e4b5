// VEQ_Loader: swaps a waiting new launcher into place and starts the launcher.
//
//   VEQ_Loader.exe                      as the window starts it: start the
//                                       launcher beside the loader and end
//   VEQ_Loader.exe --headless [-- ARGS] as a headless launcher hands its process
//                                       over: no window, and the loader ends by
//                                       becoming the launcher started with ARGS
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loader/unit1.h"
#include "platform/backends/backend_choice.h"
#include "platform/os/process_replace.h"
#include "platform/ui/application.h"

namespace {

struct CommandLine {
  bool headless = false;
  std::vector<std::string> launcherArgs;
};

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      line.launcherArgs.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (args[i] != "--headless") {
      error = "unknown argument " + args[i] + " (the loader takes --headless [-- LAUNCHER ARGUMENTS])";
      return std::nullopt;
    }
    line.headless = true;
  }
  if (!line.headless && !line.launcherArgs.empty()) {
    error = "launcher arguments are passed on only with --headless";
    return std::nullopt;
  }
  return line;
}

// How the loader is presented: its small window when a display opens and
// --headless was not given, else headless (its boxes on standard error).
std::unique_ptr<ui::Backend> MakeBackend(bool headlessRequested) {
  return ui::ChooseBackend({headlessRequested, {}, false}, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<CommandLine> line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!line) {
    std::cerr << "VEQ_Loader.exe: " << error << "\n";
    return 2;
  }
  LoaderOptions options;
  try {
    options.exeDir = os::ExecutableDir();
  } catch (const std::exception& e) {
    std::cerr << "VEQ_Loader.exe: " << e.what() << "\n";
    return 1;
  }
  options.replaceProcess = line->headless;
  options.launcherArgs = line->launcherArgs;

  ui::SetBackend(MakeBackend(line->headless));
  int exitCode = 0;
  {
    ui::TApplication application(
        std::make_unique<ui::SteadyClock>(ui::ClockSpeedFromEnvironment(ui::CurrentBackend().IsHeadless())));
    TForm1 form(application.Loop(), std::move(options));
    form.SetMainForm(true);
    ui::CurrentBackend().ShowForm(form);
    application.Run();
    exitCode = form.ExitCode();
  }
  ui::SetBackend(nullptr);
  return exitCode;
}
