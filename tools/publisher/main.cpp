// veq-publish: the operator's tool that turns game folders into an update site.
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/codepage.h"
#include "tools/publisher/publish.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/site_commands.h"
#include "tools/publisher/verify.h"

namespace {

using namespace publisher;

struct Command {
  const char* name;
  size_t positionals;
  std::set<std::string> options;  // each takes a value
  const char* usage;
  const char* help;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"init", 1, {"--base-url"}, "init SITE --base-url https://HOST[:PORT]",
       "Creates an empty site folder SITE (api/ with no maintenance, a server list to\n"
       "replace, a version info without packages) and, beside it, SITE.service/ with\n"
       "the base URL and an nginx configuration. SITE.service/ is never served."},
      {"full", 1, {"--version", "--site", "--as", "--part-size"},
       "full GAME_DIR --version X.Y.Z --site SITE [--as restore|exec]",
       "Publishes the full package of every file below GAME_DIR: the package, its\n"
       "fileList_full.txt with sizes and checksums, and the version info's header.\n"
       "--as restore (default): part files below 2 GiB, a restore command file and a\n"
       ":Restore entry. --as exec: one self-extracting package and an :Exec entry.\n"
       "--part-size BYTES: the largest part file (default 2 GiB - 1)."},
      {"update", 2, {"--version", "--site", "--as", "--launcher", "--part-size"},
       "update OLD_DIR NEW_DIR --version X.Y.Z --site SITE [--as restore|exec] [--launcher FILE]",
       "Publishes the update from OLD_DIR to NEW_DIR: changed and new files packed,\n"
       ":Delete entries for removed files, an update line with the disk bytes it\n"
       "needs. --launcher FILE carries a new launcher (LoadUpdate\\VEQ_KAJ_Launcher.exe)\n"
       "and marks the update so the launcher restarts through the loader.\n"
       "An update that needs more than 999 list entries becomes several update lines\n"
       "with versions between the newest published one and X.Y.Z."},
      {"maintenance", 2, {}, "maintenance SITE on|off", "Switches maintenance on or off."},
      {"servers", 2, {}, "servers SITE FILE",
       "Publishes the server list FILE: lines \"number,name,address,number\";\n"
       "empty lines and lines beginning with ';' are kept as comments."},
      {"promo", 2, {"--page"}, "promo SITE IMAGE [--page URL]",
       "Publishes the promotional picture IMAGE; --page names the page a click on it opens."},
      {"verify", 1, {}, "verify SITE",
       "Reads the site back the way the launcher does and reports every inconsistency:\n"
       "sizes and checksums, counts, restore records, paths, limits. Exit status 1 when\n"
       "anything is wrong."},
  };
  return commands;
}

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: veq-publish [--codepage NAME] COMMAND ...\n\n");
  for (const Command& command : Commands()) std::fprintf(out, "  veq-publish %s\n", command.usage);
  std::fprintf(out,
               "\nveq-publish COMMAND --help tells more. --codepage names the launcher's ANSI code\n"
               "page (default UTF-8); names it cannot carry are refused.\n");
}

struct Parsed {
  std::vector<std::string> positionals;
  std::map<std::string, std::string> options;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Parsed ParseArguments(const Command& command, const std::vector<std::string>& args) {
  Parsed parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) == 0) {
      if (!command.options.count(arg)) throw UsageError("unknown option " + arg);
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      parsed.options[arg] = args[++i];
    } else {
      parsed.positionals.push_back(arg);
    }
  }
  if (parsed.positionals.size() != command.positionals)
    throw UsageError("expected " + std::to_string(command.positionals) + " argument(s)");
  return parsed;
}

std::string Required(const Parsed& parsed, const std::string& option) {
  const auto it = parsed.options.find(option);
  if (it == parsed.options.end()) throw UsageError(option + " is required");
  return it->second;
}

std::string Optional(const Parsed& parsed, const std::string& option, const std::string& fallback = "") {
  const auto it = parsed.options.find(option);
  return it == parsed.options.end() ? fallback : it->second;
}

PublishOptions PackageOptions(const Parsed& parsed) {
  PublishOptions options;
  const std::string form = Optional(parsed, "--as", "restore");
  if (form == "exec") {
    options.form = PackageForm::Exec;
  } else if (form != "restore") {
    throw UsageError("--as takes restore or exec, not " + form);
  }
  if (parsed.options.count("--part-size")) {
    const std::string text = parsed.options.at("--part-size");
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError("--part-size takes a number of bytes");
    options.partLimit = std::stoll(text);
  }
  options.launcherFile = Optional(parsed, "--launcher");
  return options;
}

void PrintReport(const char* what, const PublishReport& report) {
  std::printf("%s: %zu file(s), %lld bytes", what, report.files, static_cast<long long>(report.payloadBytes));
  if (report.deletes > 0) std::printf(", %zu deleted", report.deletes);
  std::printf("\n");
  for (const PublishedRecord& record : report.records) {
    std::printf("  version %s: %zu list entries, needs %lld bytes, %s\n", VersionCodeText(record.version).c_str(),
                record.entries, static_cast<long long>(record.requiredBytes), record.listUrl.c_str());
  }
  for (const std::string& note : report.notes) std::printf("note: %s\n", note.c_str());
}

int Run(const Command& command, const Parsed& p) {
  const std::string name = command.name;
  if (name == "init") {
    const Site site = InitSite(p.positionals[0], Required(p, "--base-url"));
    std::printf("site: %s\nbase URL: %s\noperator folder (never served): %s\n", site.root.c_str(),
                site.baseUrl.c_str(), ServiceFolder(site.root).c_str());
    return 0;
  }
  if (name == "full") {
    const Site site = OpenSite(Required(p, "--site"));
    PrintReport("full", PublishFull(site, p.positionals[0], ParseVersionText(Required(p, "--version")),
                                    PackageOptions(p)));
    return 0;
  }
  if (name == "update") {
    const Site site = OpenSite(Required(p, "--site"));
    PrintReport("update", PublishUpdate(site, p.positionals[0], p.positionals[1],
                                        ParseVersionText(Required(p, "--version")), PackageOptions(p)));
    return 0;
  }
  if (name == "maintenance") {
    const std::string& state = p.positionals[1];
    if (state != "on" && state != "off") throw UsageError("maintenance takes on or off, not " + state);
    SetMaintenance(OpenSite(p.positionals[0]), state == "on");
    std::printf("maintenance: %s\n", state.c_str());
    return 0;
  }
  if (name == "servers") {
    PublishServerList(OpenSite(p.positionals[0]), p.positionals[1]);
    std::printf("server list published\n");
    return 0;
  }
  if (name == "promo") {
    std::printf("picture: %s\n",
                PublishPromo(OpenSite(p.positionals[0]), p.positionals[1], Optional(p, "--page")).c_str());
    return 0;
  }
  const VerifyReport report = VerifySite(OpenSite(p.positionals[0]));
  for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
  for (const std::string& problem : report.problems) std::printf("problem: %s\n", problem.c_str());
  if (!report.problems.empty()) {
    std::printf("verify: %zu problem(s)\n", report.problems.size());
    return 1;
  }
  std::printf("verify: ok\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--codepage") {
    if (!os::SetAnsiCodePage(args[1])) {
      std::fprintf(stderr, "veq-publish: unknown code page %s\n", args[1].c_str());
      return 2;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const Command* command = nullptr;
  for (const Command& candidate : Commands()) {
    if (args[0] == candidate.name) command = &candidate;
  }
  if (command == nullptr) {
    std::fprintf(stderr, "veq-publish: unknown command %s\n", args[0].c_str());
    PrintUsage(stderr);
    return 2;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& arg : rest) {
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: veq-publish %s\n\n%s\n", command->usage, command->help);
      return 0;
    }
  }
  try {
    return Run(*command, ParseArguments(*command, rest));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "veq-publish %s: %s\nusage: veq-publish %s\n", command->name, e.what(), command->usage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veq-publish %s: %s\n", command->name, e.what());
    return 1;
  }
}
