/*
 * Parses `key = value` text into a copy of the caller's default settings. ReadPortSettings loads
 * the file's bytes and hands them to ParsePortSettings, which passes each line that is not blank
 * or a comment to ApplyLine; that finds the key in a static table and runs its parser. A parser
 * answers with an empty text when it accepts the value, or with a reason, which becomes a numbered
 * problem while reading goes on with the next line. Lines apply in file order, so a repeated key
 * is applied again over the earlier value.
 */
#include "launcher/logic/core/port_settings.h"

#include <array>
#include <functional>
#include <optional>

#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/install/package_run.h"
#include "launcher/logic/ui/windows_programs.h"
#include "platform/net/proxy.h"
#include "platform/net/url.h"
#include "platform/os/codepage.h"
#include "platform/os/text_file.h"

namespace logic {

namespace {

// The result is a view into `text`, so the caller's buffer must outlive it. An all-blank text has
// to return early: npos as the start would make substr throw.
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// The comparison is exact, so "Yes" or "ON" gives nullopt, which the callers turn into a refusal.
std::optional<bool> ParseSwitch(std::string_view value) {
  for (std::string_view on : {"1", "yes", "true", "on"}) {
    if (value == on) return true;
  }
  for (std::string_view off : {"0", "no", "false", "off"}) {
    if (value == off) return false;
  }
  return std::nullopt;
}

// A day at most: a package that takes longer has hung.
// A whole number from 1 to `most` (at most four digits).
std::optional<int32_t> ParseCount(std::string_view value, int32_t most) {
  // With length and digits checked first, stoi can neither throw nor overflow. Signs and inner
  // blanks are refused, while leading zeros pass: "0030" is 30.
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int32_t count = std::stoi(std::string(value));
  if (count < 1 || count > most) return std::nullopt;
  return count;
}


// Blank- or comma-separated words.
std::vector<std::string> Words(std::string_view value) {
  std::vector<std::string> words;
  size_t start = 0;
  // Each pass skips separators up to the next word and resumes at the separator that ended it, so
  // "a, b" gives two words with no empty one between, and a text of separators alone gives an
  // empty list.
  while (start < value.size()) {
    const size_t begin = value.find_first_not_of(" \t,", start);
    if (begin == std::string_view::npos) break;
    size_t end = value.find_first_of(" \t,", begin);
    if (end == std::string_view::npos) end = value.size();
    words.emplace_back(value.substr(begin, end - begin));
    start = end;
  }
  return words;
}

// Applies `value` to its setting; the reason it was refused, or empty.
using Apply = std::function<std::string(std::string_view value, PortSettings& settings)>;

struct Key {
  std::string_view name;
  Apply apply;
};

// Built once, on the first call. The array size must match the number of entries: a larger one
// would leave a Key with an empty name and no function, which a line such as "= x" would match and
// make throw std::bad_function_call.
const std::array<Key, 13>& Keys() {
  static const std::array<Key, 13> keys = {{
      {"code_page",
       [](std::string_view value, PortSettings& s) -> std::string {
         if (value.empty() || value.find_first_of(" \t") != std::string_view::npos) return "wants a code page name";
         // A name iconv does not know is left to the start, which says so;
         // a known one must keep every byte below 0x80 as it is.
         if (const std::string problem = os::CodePageProblem(std::string(value));
             !problem.empty() && problem != os::kUnknownCodePage) {
           return "wants a code page in which every byte below 0x80 stands for itself";
         }
         s.codePage = std::string(value);
         return {};
       }},
      {"test_mode",
       [](std::string_view value, PortSettings& s) -> std::string {
         const std::optional<bool> on = ParseSwitch(value);
         if (!on) return "wants 1 or 0";
         s.testMode = *on;
         return {};
       }},
      {"download_parts",
       [](std::string_view value, PortSettings& s) -> std::string {
         // One part per slot of the window's part display.
         if (value.size() != 1 || value[0] < '1' || value[0] > '4') return "wants 1 to 4";
         // The check above leaves a single digit, so '3' - '0' gives 3.
         s.downloadParts = value[0] - '0';
         return {};
       }},
      {"elevation",
       [](std::string_view value, PortSettings&) -> std::string { return ElevationRefusal(value); }},
      {"package_timeout_minutes",
       [](std::string_view value, PortSettings& s) -> std::string {
         // 1440 is 24 hours of 60 minutes.
         const std::optional<int32_t> minutes = ParseCount(value, 1440);
         if (!minutes) return "wants a number of minutes from 1 to 1440";
         s.packageTimeoutMinutes = *minutes;
         return {};
       }},
      {"step_tries",
       [](std::string_view value, PortSettings& s) -> std::string {
         const std::optional<int32_t> tries = ParseCount(value, 100);
         if (!tries) return "wants a number of tries from 1 to 100";
         s.stepTries = *tries;
         return {};
       }},
      {"signing_keys",
       [](std::string_view value, PortSettings& s) -> std::string {
         // A build that cannot check signatures keeps the keys all the same:
         // every signed answer then fails its check with the reason, so no
         // update goes through unchecked where the operator asked for keys.
         std::string error;
         // Parsed into a local first, so a refused list leaves the keys already in `s` as they
         // were.
         std::optional<std::vector<PublicKey>> keys = ParseKeyList(value, &error);
         if (!keys) return "wants one or two minisign public keys (" + error + ")";
         s.signingKeys = std::move(*keys);
         return {};
       }},
      {"download_limit_kbps",
       [](std::string_view value, PortSettings& s) -> std::string {
         const std::optional<int64_t> kbps = ParseKilobits(value);
         if (!kbps) return "wants kilobits per second from 0 (no limit) to 10000000";
         s.downloadLimitKbps = *kbps;
         return {};
       }},
      {"proxy",
       [](std::string_view value, PortSettings& s) -> std::string {
         if (!net::ValidProxyAddress(value)) {
           return "wants none or an address http://HOST:PORT, https://HOST:PORT or socks5h://HOST:PORT";
         }
         s.proxy = std::string(value);
         return {};
       }},
      {"mirrors",
       [](std::string_view value, PortSettings& s) -> std::string {
         // The whole list is checked before it is stored: one bad address refuses the line and the
         // earlier list stays. An empty value has no words and so clears the list.
         std::vector<std::string> bases = Words(value);
         for (const std::string& base : bases) {
           if (!net::SplitUrl(base) || base.find_first_of("?#") != std::string::npos) {
             return "wants base addresses such as https://mirror.example/game/";
           }
         }
         s.mirrors = std::move(bases);
         return {};
       }},
      {"runner",
       [](std::string_view value, PortSettings& s) -> std::string { return ParseRunnerSetting(value, s.runner); }},
      {"wine_prefix",
       [](std::string_view value, PortSettings& s) -> std::string {
         // A NUL inside the value would cut the path short wherever it is used as a C string.
         if (value.empty() || value.find('\0') != std::string_view::npos) return "wants a folder";
         s.winePrefix = std::string(value);
         return {};
       }},
      {"quick_start",
       [](std::string_view value, PortSettings& s) -> std::string {
         const std::optional<bool> on = ParseSwitch(value);
         if (!on) return "wants 1 or 0";
         s.quickStart = *on;
         return {};
       }},
  }};
  return keys;
}

// Splits at the first '=', so a value may contain more of them, as base64 padding does. Returns an
// empty text when the value was accepted; "download_parts = 9" returns `download_parts wants 1 to
// 4, not "9"`.
std::string ApplyLine(std::string_view line, PortSettings& settings) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "not key = value";
  const std::string_view key = Trim(line.substr(0, equals));
  const std::string_view value = Trim(line.substr(equals + 1));
  for (const Key& k : Keys()) {
    if (k.name != key) continue;
    const std::string reason = k.apply(value, settings);
    return reason.empty() ? reason : std::string(key) + " " + reason + ", not \"" + std::string(value) + "\"";
  }
  return "unknown key " + std::string(key);
}

}  // namespace

std::optional<int64_t> ParseKilobits(std::string_view value) {
  // Eight digits are enough to write 10000000 and far too few to overflow int64_t. 99999999 passes
  // here and is refused by the bound below.
  if (value.empty() || value.size() > 8 || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int64_t kbps = std::stoll(std::string(value));
  if (kbps > 10'000'000) return std::nullopt;
  return kbps;
}

PortSettingsReading ParsePortSettings(std::string_view text, const PortSettings& defaults) {
  // Starting from the defaults means a setting changes only when a line for it is accepted.
  PortSettingsReading reading{defaults, {}};
  size_t lineNumber = 0;
  for (const std::string_view textLine : TextLines(text)) {
    const std::string_view line = Trim(textLine);
    // Counted before blank lines and comments are skipped, so the number in a problem matches the
    // line an editor shows.
    ++lineNumber;
    // Only a whole line can be a comment. A '#' after a value becomes part of it, so "test_mode =
    // 1 # on" is refused.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    const std::string reason = ApplyLine(line, reading.settings);
    if (!reason.empty()) {
      reading.problems.push_back(std::string(kPortSettingsFileName) + " line " + std::to_string(lineNumber) + ": " +
                                 reason + "; ignored");
    }
  }
  return reading;
}

PortSettingsReading ReadPortSettings(const os::NativePath& folder, const PortSettings& defaults) {
  os::File file = os::File::Open(folder + kPortSettingsFileName, "rb");
  // Any failed open counts as a missing file and is not reported as a problem.
  if (!file) return {defaults, {}};
  std::string text;
  std::array<char, 4096> block{};
  // Only the first n bytes of the block are new; appending all of it after a short read would
  // repeat bytes of the read before.
  for (size_t n; (n = file.ReadBytes(block.data(), block.size())) > 0;) text.append(block.data(), n);
  return ParsePortSettings(text, defaults);
}

}  // namespace logic
