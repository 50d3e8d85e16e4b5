/*
 * Turns the launcher's argument words and one environment variable into checked values. The parser
 * walks the words once, writes each recognised setting straight into the caller's options and
 * stops at the first error, whose text it returns. Settings that no word names keep what the
 * caller put there, and a repeated option overwrites the earlier one. Screen sizes and the restart
 * count share one strict number reader.
 */
#include "launcher/window/core/launch_options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "launcher/logic/core/port_settings.h"

namespace {

// A positive number of at most five digits, up to `end` (or the end of the
// text when `end` is 0), consumed from `text`.
bool TakeNumber(std::string_view& text, char end, int& value) {
  const size_t stop = end == '\0' ? text.size() : text.find(end);
  // The five-digit cap keeps the value at 99999 or less, so it fits an int. Empty text gives a
  // stop of 0 and is refused.
  if (stop == std::string_view::npos || stop == 0 || stop > 5) return false;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + stop, value);
  // The pointer test refuses trailing characters such as "12a"; the sign test is needed because
  // from_chars accepts a minus.
  if (r.ec != std::errc() || r.ptr != text.data() + stop || value <= 0) return false;
  // Drops the separator too: "1920x1080@96" leaves "1080@96" for the next call.
  text.remove_prefix(end == '\0' ? stop : stop + 1);
  return true;
}

// Exactly WIDTHxHEIGHT@DPI.
bool ParseScreen(std::string_view text, ui::ScreenMetrics& screen) {
  int w = 0, h = 0, dpi = 0;
  if (!TakeNumber(text, 'x', w) || !TakeNumber(text, '@', h) || !TakeNumber(text, '\0', dpi)) return false;
  // Assigned only after all three numbers parse, so a bad text leaves the previous screen intact.
  screen = {w, h, dpi};
  return true;
}

}  // namespace

int TakeServiceRestarts() {
  const char* text = std::getenv(kServiceRestartsVariable);
  std::string_view value = text == nullptr ? std::string_view() : std::string_view(text);
  int restarts = 0;
  // A refused text may already have stored a number, 12 from "12a" or -5 from "-5", hence the
  // reset. The view points into the environment, so it is read before the variable is removed.
  if (!TakeNumber(value, '\0', restarts)) restarts = 0;
  ::unsetenv(kServiceRestartsVariable);
  return restarts;
}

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
         "                     (saved: test_mode in VEQ_Launcher.settings)\n"
         "  --codepage NAME    the ANSI code page of the launcher's files (default UTF-8;\n"
         "                     saved: code_page in VEQ_Launcher.settings)\n"
         "  --limit-kbps N     the most the downloads take together, in kilobits per\n"
         "                     second, for this run (0: no limit; saved:\n"
         "                     download_limit_kbps in VEQ_Launcher.settings)\n"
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
      if (i + 1 >= args.size()) return std::nullopt;
      // Moving the loop's own index keeps the value from being parsed as the next option.
      return args[++i];
    };
    if (a == "--help") {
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
    } else if (a == "--limit-kbps") {
      const auto v = value();
      const std::optional<int64_t> kbps = v ? logic::ParseKilobits(*v) : std::nullopt;
      if (!kbps) {
        return "--limit-kbps wants kilobits per second from 0 (no limit) to 10000000, e.g. 8000";
      }
      out.downloadLimitKbps = *kbps;
    } else if (a == "-Test") {
      // The Windows build's test switch: accepted and inert (--test-mode is the switch).
    } else if (!a.empty() && a.front() == '-') {
      // The -Test branch must stay above this one, which would refuse it. An empty word falls
      // through to the stray argument error.
      return "unknown option " + a + " (see --help)";
    } else {
      return "unexpected argument " + a + " (see --help)";
    }
  }
  // Checked after the loop so that --play may come before --headless.
  if (out.play && !out.headless) return "--play works only with --headless (see --help)";
  return std::nullopt;
}
