/*
 * Turns the command-line words into a LaunchOptions and supplies the help text. ParseLaunchOptions
 * walks the words once from left to right and returns nothing on success, or a message for the
 * first word it refuses. It writes each option straight into the caller's structure, so options
 * read before a refused word stay set.
 */
#include "launcher/core/launch_options.h"

#include <cstdio>

namespace {

// The result is written only after the checks pass, so a refused text leaves the screen as it was.
// The %c after the DPI catches trailing text: 1920x1080@120 fills three fields and passes,
// 1920x1080@120x fills four and is refused.
bool ParseScreen(const std::string& text, ui::ScreenMetrics& screen) {
  int w = 0, h = 0, dpi = 96;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%dx%d@%d%c", &w, &h, &dpi, &tail);
  if (n == 2) dpi = 96;
  if ((n != 2 && n != 3) || w <= 0 || h <= 0 || dpi <= 0) return false;
  screen = {w, h, dpi};
  return true;
}

}  // namespace

std::string LaunchOptionsHelp() {
  return "Usage: VEQ_KAJ_Launcher.exe [options]\n"
         "\n"
         "Checks the update service, installs what is missing and starts the game.\n"
         "\n"
         "Options:\n"
         "  --headless         run without a window: message boxes go to standard error\n"
         "                     as \"[caption] text\" and are answered OK; the launcher exits\n"
         "                     with status 0 once the game is ready\n"
         "  --play             with --headless: press Play once the game is ready\n"
         "  --verbose          with --headless: echo the console lines to standard output\n"
         "  --screen WxH@DPI   with --headless: the screen to assume (default 1920x1080@96)\n"
         "  --test-mode        write Luancher.log, mark the title, use the test service paths\n"
         "  --codepage NAME    the ANSI code page of the launcher's files (default UTF-8)\n"
         "  --help             show this text\n";
}

std::optional<std::string> ParseLaunchOptions(const std::vector<std::string>& args, LaunchOptions& out,
                                              bool& wantHelp) {
  wantHelp = false;
  out.arguments = args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The word after an option that takes a value.
    auto value = [&]() -> std::optional<std::string> {
      // Moves the loop's own index, so the value is not read again as an option: with --screen at
      // 0 and 800x600 at 1, the loop goes on at 2.
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      // Help is only flagged and the walk goes on, so a refused word after it still returns its
      // message.
      wantHelp = true;
    } else if (a == "--headless") {
      out.headless = true;
    } else if (a == "--play") {
      out.play = true;
    } else if (a == "--verbose") {
      out.verbose = true;
    } else if (a == "--test-mode") {
      out.testMode = true;
    } else if (a == "--screen") {
      const auto v = value();
      if (!v || !ParseScreen(*v, out.screen)) return "--screen wants WIDTHxHEIGHT@DPI, e.g. 1920x1080@96";
    } else if (a == "--codepage") {
      const auto v = value();
      if (!v || v->empty()) return "--codepage wants a code page name, e.g. GBK";
      out.codePage = *v;
    } else if (a.rfind("--", 0) == 0) {
      return "unknown option " + a + " (see --help)";
    }
    // Other arguments, such as -Test, are accepted and have no effect.
  }
  return std::nullopt;
}
