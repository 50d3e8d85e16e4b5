// veq-publish: the operator's tool that turns game folders into an update site.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/logic/signing/key_rotation.h"
#include "platform/os/codepage.h"
#include "tools/publisher/publish.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/push.h"
#include "tools/publisher/releases.h"
#include "tools/publisher/signing_key.h"
#include "tools/publisher/site_commands.h"
#include "tools/publisher/site_signing.h"
#include "tools/publisher/verify.h"

namespace {

using namespace publisher;

// One row of the command table. ParseArguments enforces `positionals` and `options`; `usage` and
// `help` are only printed, so a changed option has to be changed in the texts too.
struct Command {
  const char* name;
  size_t positionals;
  std::set<std::string> options;  // each takes a value
  const char* usage;
  const char* help;
};

// The table is built on the first call and lives until the program ends, so main may keep a
// pointer to a row. A new command needs a row here and a branch in Run: a name without a branch
// would be handled as verify, the last case there.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"init", 1, {"--base-url", "--sign-key", "--valid-days"},
       "init SITE --base-url https://HOST[:PORT] [--sign-key KEY]",
       "Creates an empty site folder SITE (api/ with no maintenance, a server list to\n"
       "replace, a version info without packages) and, beside it, SITE.service/ with\n"
       "the base URL, an nginx configuration and api_url.txt, the file a player's\n"
       "launcher folder needs to find this site (printed too). SITE.service/ is never\n"
       "served."},
      {"full", 1, {"--version", "--site", "--as", "--part-size", "--sign-key", "--valid-days"},
       "full GAME_DIR --version X.Y.Z --site SITE [--as restore|exec] [--sign-key KEY]",
       "Publishes the full package of every file below GAME_DIR: the package, its\n"
       "fileList_full.txt with sizes and checksums, and the version info's header.\n"
       "--as restore (default): part files below 2 GiB, a restore command file and a\n"
       ":Restore entry. --as exec: one self-extracting package and an :Exec entry.\n"
       "--part-size BYTES: the largest part file (default 2 GiB - 1)."},
      {"update", 2, {"--version", "--site", "--as", "--launcher", "--part-size", "--sign-key", "--valid-days"},
       "update OLD_DIR NEW_DIR --version X.Y.Z --site SITE [--as restore|exec] [--launcher FILE] [--sign-key KEY]",
       "Publishes the update from OLD_DIR to NEW_DIR: changed and new files packed,\n"
       ":Delete entries for removed files, an update line with the disk bytes it\n"
       "needs. --launcher FILE carries a new launcher (LoadUpdate\\VEQ_KAJ_Launcher.exe)\n"
       "and marks the update so the launcher restarts through the loader.\n"
       "An update that needs more than 999 list entries becomes several update lines\n"
       "with versions between the newest published one and X.Y.Z.\n"
       "OLD_DIR must hold exactly the newest published release (names, sizes and\n"
       "SHA-256 as recorded in SITE.service/releases/); the first difference is named."},
      {"withdraw", 1, {"--site", "--sign-key", "--valid-days"}, "withdraw X.Y.Z --site SITE [--sign-key KEY]",
       "Takes back the newest release, X.Y.Z: the version info offers what it offered\n"
       "before (replaced in one step), then the files only that release needed are\n"
       "deleted. X.Y.Z is never published again (caches may keep its files): publish\n"
       "the corrected release as a later version, from the folder of the release before."},
      {"push", 2, {}, "push SITE DEST",
       "Uploads SITE to DEST, any rclone destination (remote:path, or a folder), in an\n"
       "order that never shows players half a release: the packages and pictures\n"
       "(never replacing a file on DEST with other bytes), then the file lists and the\n"
       "other answers, then the version info and its signature; only then what no\n"
       "release needs any more is deleted from DEST. RCLONE names the program (rclone)."},
      {"maintenance", 2, {"--sign-key", "--valid-days"}, "maintenance SITE on|off [--sign-key KEY]",
       "Switches maintenance on or off."},
      {"servers", 2, {"--sign-key", "--valid-days"}, "servers SITE FILE [--sign-key KEY]",
       "Publishes the server list FILE: lines \"ID,NAME,ADDRESS,NUMBER\" (the server's ID,\n"
       "the name in the server box, the address and the number handed to the game\n"
       "client); empty lines and lines beginning with ';' are kept as comments."},
      {"promo", 2, {"--page", "--sign-key", "--valid-days"}, "promo SITE IMAGE [--page URL] [--sign-key KEY]",
       "Publishes the promotional picture IMAGE; --page names the page a click on it opens."},
      {"keygen", 0, {"--out"}, "keygen --out BASE",
       "Makes a signing key: BASE.key (the secret key, mode 0600, in minisign's format\n"
       "without a password) and BASE.pub (the public key; its second line is what a\n"
       "launcher pins in signing_keys). Keep BASE.key off the server, outside the site\n"
       "and its .service folder; existing files are never replaced."},
      {"sign", 1, {"--sign-key", "--valid-days"}, "sign SITE --sign-key KEY [--valid-days N]",
       "Signs the site as it is, with the next sequence number: the version info, the\n"
       "switch and server lists, and every file list (with its sums file) that has no\n"
       "signature of this key yet. Run it before the version info expires."},
      {"rotate", 1, {"--sign-key", "--next-key", "--valid-days"},
       "rotate SITE --sign-key OLD.key --next-key NEW.pub [--valid-days N]",
       "Announces the next signing key: publishes NEW.pub as api/next-key.pub, signed\n"
       "by the key the site is signed with now, and signs the site again with that key.\n"
       "Launchers pinned to the old key learn the new one from it. From the next\n"
       "publication on, sign with NEW.key; keep the announcement published until every\n"
       "launcher pins the new key."},
      {"verify", 1, {"--key"}, "verify SITE [--key BASE.pub]",
       "Reads the site back the way the launcher does and reports every inconsistency:\n"
       "sizes and checksums, counts, restore records, paths, limits. Exit status 1 when\n"
       "anything is wrong. --key also checks every signature, the sequence numbers,\n"
       "the expiry and every SHA-256 against that public key."},
  };
  return commands;
}

// Prints to the stream the caller picks: stdout when help was asked for, stderr when the command
// line was wrong.
void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: veq-publish [--codepage NAME] COMMAND ...\n\n");
  for (const Command& command : Commands()) std::fprintf(out, "  veq-publish %s\n", command.usage);
  std::fprintf(out,
               "\nveq-publish COMMAND --help tells more. --codepage names the launcher's ANSI code\n"
               "page (default UTF-8); names it cannot carry are refused. --sign-key KEY signs\n"
               "what a command writes with the secret key KEY (made by keygen);\n"
               "--valid-days N (default 30) is how long the signed version info stays valid.\n");
}

// The arguments after the command name, sorted by kind. Option names keep their dashes as keys,
// and an option given twice keeps its last value.
struct Parsed {
  std::vector<std::string> positionals;
  std::map<std::string, std::string> options;
};

// Marks a mistake in the command line, as opposed to work that failed. main answers it with the
// usage line and status 2, other exceptions with status 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options may stand before, between or after the positionals. For "full", the arguments "game
// --version 1.2.3" give the positional "game" and the option "--version" with the value "1.2.3".
// Whether an option had to be given is not decided here but by Required, when a command asks for
// it.
Parsed ParseArguments(const Command& command, const std::vector<std::string>& args) {
  Parsed parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // rfind with position 0 tests for a prefix. An argument with a single dash therefore counts as
    // a positional.
    if (arg.rfind("--", 0) == 0) {
      if (!command.options.count(arg)) throw UsageError("unknown option " + arg);
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      // The increment steps over the value, so the loop does not see it again. The value is taken
      // as it stands, even if it begins with dashes.
      parsed.options[arg] = args[++i];
    } else {
      parsed.positionals.push_back(arg);
    }
  }
  // The count must match exactly; a surplus argument is an error too, not ignored.
  if (parsed.positionals.size() != command.positionals)
    throw UsageError("expected " + std::to_string(command.positionals) + " argument(s)");
  return parsed;
}

// Tests for presence only: an option given with an empty value counts as given.
std::string Required(const Parsed& parsed, const std::string& option) {
  const auto it = parsed.options.find(option);
  if (it == parsed.options.end()) throw UsageError(option + " is required");
  return it->second;
}

// The fallback stands in only for an option that is absent; one given as an empty string comes
// back empty.
std::string Optional(const Parsed& parsed, const std::string& option, const std::string& fallback = "") {
  const auto it = parsed.options.find(option);
  return it == parsed.options.end() ? fallback : it->second;
}

// Turns the text options into PublishOptions before anything is published, so a mistyped form or
// size stops the command with nothing written. The signer is not set here; Run adds it.
PublishOptions PackageOptions(const Parsed& parsed) {
  PublishOptions options;
  const std::string form = Optional(parsed, "--as", "restore");
  // "restore" leaves options.form untouched and so relies on the default in PublishOptions.
  if (form == "exec") {
    options.form = PackageForm::Exec;
  } else if (form != "restore") {
    throw UsageError("--as takes restore or exec, not " + form);
  }
  if (parsed.options.count("--part-size")) {
    const std::string text = parsed.options.at("--part-size");
    // Digits only, so signs and blanks are refused. At most 12 of them keeps the value at or below
    // 999999999999, which stoll can convert without overflow.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError("--part-size takes a number of bytes");
    options.partLimit = std::stoll(text);
  }
  // The table gives --launcher to "update" alone, so for "full" this is always empty.
  options.launcherFile = Optional(parsed, "--launcher");
  return options;
}

void PrintReport(const char* what, const PublishReport& report) {
  // The casts are needed because int64_t is plain long on some platforms, while %lld expects long
  // long.
  std::printf("%s: %zu file(s), %lld bytes", what, report.files, static_cast<long long>(report.payloadBytes));
  if (report.deletes > 0) std::printf(", %zu deleted", report.deletes);
  std::printf("\n");
  // An update split over several file lists has one record for each. For example, 1500 deletions
  // and no package give 501 entries in an earlier version and 999 in the requested one, so two
  // lines are printed.
  for (const PublishedRecord& record : report.records) {
    std::printf("  version %s: %zu list entries, needs %lld bytes, %s\n", VersionCodeText(record.version).c_str(),
                record.entries, static_cast<long long>(record.requiredBytes), record.listUrl.c_str());
  }
  for (const std::string& note : report.notes) std::printf("note: %s\n", note.c_str());
}

// The signer of a command given --sign-key, or none. A signed site written
// without the key keeps signatures that no longer match: the operator hears.
std::optional<SiteSigner> SignerFor(const Site& site, const Parsed& p) {
  const std::string key = Optional(p, "--sign-key");
  if (key.empty()) {
    // A sequence number above 0 is taken to mean that the site has been signed before. The command
    // still goes on after the warning.
    if (SiteSequence(site) > 0)
      std::fprintf(stderr, "warning: %s is signed; without --sign-key its signatures no longer match what "
                           "changed, and signed launchers refuse it until \"veq-publish sign\"\n",
                   site.root.c_str());
    return std::nullopt;
  }
  // With a key the days are checked here, before the caller changes the site: 1 to 4 digits, so
  // 9999 is the most. Without a key this point is not reached and --valid-days has no effect.
  const std::string days = Optional(p, "--valid-days", std::to_string(kDefaultValidDays));
  if (days.empty() || days.size() > 4 || days.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("--valid-days takes a number of days");
  // in_place builds the signer directly inside the optional, so no temporary signer has to be
  // copied or moved.
  return std::optional<SiteSigner>(std::in_place, site, key, std::stoll(days));
}

// Has to follow a command's own writes, because signatures cover the contents as they are at that
// moment; an answer changed afterwards would no longer match. Without a signer it does nothing, so
// commands can call it unconditionally.
void SignAnswers(const std::optional<SiteSigner>& signer) {
  if (!signer) return;
  signer->SignAnswers();
  std::printf("signed: sequence %llu, key %s\n", static_cast<unsigned long long>(signer->Sequence()),
              logic::KeyIdText(signer->PublicKey().keyId).c_str());
}

// Carries out one command and returns the exit status; failures leave as exceptions for main to
// report. The commands that change an existing site share an order: open it, make the signer, do
// the work, sign last. Making the signer early lets a bad --valid-days stop the command while the
// site is still unchanged.
int Run(const Command& command, const Parsed& p) {
  const std::string name = command.name;
  if (name == "keygen") {
    const std::string base = Required(p, "--out");
    const logic::PublicKey key = WriteKeyPair(base);
    std::printf("secret key: %s.key (keep it offline, outside the site)\npublic key: %s.pub\n"
                "signing_keys=%s\n", base.c_str(), base.c_str(), logic::PublicKeyLine(key).c_str());
    return 0;
  }
  if (name == "init") {
    // SignerFor needs a Site, which exists only after InitSite has created the folders. These two
    // calls test the key before that, and their results are dropped because only a failure
    // matters: it ends the command before a site is made.
    if (p.options.count("--sign-key")) {
      RefuseKeyInsideSite(p.positionals[0], p.options.at("--sign-key"));
      ReadSecretKeyFile(p.options.at("--sign-key"));
    }
    const Site site = InitSite(p.positionals[0], Required(p, "--base-url"));
    std::printf("site: %s\nbase URL: %s\noperator folder (never served): %s\n", site.root.c_str(),
                site.baseUrl.c_str(), ServiceFolder(site.root).c_str());
    std::printf("a player's launcher folder needs this api_url.txt (written to %s):\n%s",
                ApiUrlFilePath(site).c_str(), ApiUrlText(site).c_str());
    SignAnswers(SignerFor(site, p));
    return 0;
  }
  if (name == "full" || name == "update") {
    const Site site = OpenSite(Required(p, "--site"));
    const std::optional<SiteSigner> signer = SignerFor(site, p);
    PublishOptions options = PackageOptions(p);
    // The pointer leads into the local optional, which outlives both publish calls. With it set,
    // the file lists are signed in the staging folder and arrive in the site together with their
    // signatures; a null pointer leaves them unsigned.
    if (signer) options.signer = &*signer;
    const int32_t version = ParseVersionText(Required(p, "--version"));
    if (name == "full") {
      PrintReport("full", PublishFull(site, p.positionals[0], version, options));
    } else {
      PrintReport("update", PublishUpdate(site, p.positionals[0], p.positionals[1], version, options));
    }
    // The publish call has just replaced the version info, so its signature can only be made now.
    SignAnswers(signer);
    return 0;
  }
  if (name == "withdraw") {
    const Site site = OpenSite(Required(p, "--site"));
    const std::optional<SiteSigner> signer = SignerFor(site, p);
    const int32_t version = ParseVersionText(p.positionals[0]);
    const std::vector<std::string> deleted = WithdrawRelease(site, version);
    // Read again after the withdrawal, so this is the version the site has fallen back to; 0 or
    // less means that no release remains.
    const int32_t now = NewestVersion(ReadSiteVersionInfo(site));
    std::printf("withdrawn: %s; the site offers %s again\n", VersionCodeText(version).c_str(),
                now > 0 ? VersionCodeText(now).c_str() : "no release");
    for (const std::string& folder : deleted) std::printf("  deleted %s\n", folder.c_str());
    SignAnswers(signer);
    return 0;
  }
  if (name == "push") {
    const Site site = OpenSite(p.positionals[0]);
    const char* rclone = std::getenv("RCLONE");
    // An RCLONE that is set but empty counts as unset, and the plain name "rclone" is used.
    PushSite(site, p.positionals[1], rclone != nullptr && *rclone != '\0' ? rclone : "rclone");
    std::printf("pushed: %s to %s\n", site.root.c_str(), p.positionals[1].c_str());
    return 0;
  }
  if (name == "sign") {
    const Site site = OpenSite(p.positionals[0]);
    // Called only for its exception. Without the option SignerFor would return no signer, and the
    // command would end with status 0 having signed nothing.
    Required(p, "--sign-key");
    SignAnswers(SignerFor(site, p));
    return 0;
  }
  if (name == "rotate") {
    const Site site = OpenSite(p.positionals[0]);
    Required(p, "--sign-key");
    // Read before the signer is made and the announcement written, so an unreadable public key
    // leaves the site as it was.
    const logic::PublicKey next = ReadPublicKeyFile(Required(p, "--next-key"));
    const std::optional<SiteSigner> signer = SignerFor(site, p);
    // The announcement is signed with the key given as --sign-key; of the next key only the public
    // half is needed. SignAnswers below still uses the present key, and the switch to the next one
    // comes with a later command.
    signer->AnnounceKey(next);
    std::printf("next key: %s, announced in %s\n", logic::KeyIdText(next.keyId).c_str(),
                std::string(logic::kNextKeyPath).c_str());
    SignAnswers(signer);
    std::printf("sign with the next key from the next publication on; launchers pin it as\nsigning_keys=%s\n",
                logic::PublicKeyLine(next).c_str());
    return 0;
  }
  if (name == "maintenance") {
    const std::string& state = p.positionals[1];
    // The comparison is exact, so "On" is refused. The check matters because the call below treats
    // whatever is not "on" as off; it comes first so that a typo does not touch the site.
    if (state != "on" && state != "off") throw UsageError("maintenance takes on or off, not " + state);
    const Site site = OpenSite(p.positionals[0]);
    const std::optional<SiteSigner> signer = SignerFor(site, p);
    SetMaintenance(site, state == "on");
    std::printf("maintenance: %s\n", state.c_str());
    SignAnswers(signer);
    return 0;
  }
  if (name == "servers") {
    const Site site = OpenSite(p.positionals[0]);
    const std::optional<SiteSigner> signer = SignerFor(site, p);
    PublishServerList(site, p.positionals[1]);
    std::printf("server list published\n");
    SignAnswers(signer);
    return 0;
  }
  if (name == "promo") {
    const Site site = OpenSite(p.positionals[0]);
    const std::optional<SiteSigner> signer = SignerFor(site, p);
    std::printf("picture: %s\n", PublishPromo(site, p.positionals[1], Optional(p, "--page")).c_str());
    SignAnswers(signer);
    return 0;
  }
  // What is left is verify, which has no test of its name. It changes no option into a signer and
  // signs nothing.
  std::optional<std::vector<logic::PublicKey>> keys;
  if (p.options.count("--key")) keys = std::vector<logic::PublicKey>{ReadPublicKeyFile(p.options.at("--key"))};
  // A null pointer tells VerifySite that no key was given; otherwise it points into `keys`, which
  // lives until Run returns.
  const VerifyReport report = VerifySite(OpenSite(p.positionals[0]), keys ? &*keys : nullptr);
  for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
  for (const std::string& problem : report.problems) std::printf("problem: %s\n", problem.c_str());
  // Problems are a result and not an exception, so all of them are listed before status 1 is
  // returned. Notes alone leave the status at 0.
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
  // Recognised only in front of the command. It is applied before any command runs, because names
  // are checked against this code page, and then removed so that args[0] is the command.
  if (args.size() >= 2 && args[0] == "--codepage") {
    if (!os::SetAnsiCodePage(args[1])) {
      std::fprintf(stderr, "veq-publish: unknown code page %s\n", args[1].c_str());
      return 2;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  // Asking for help is a success with status 0; calling the program with nothing prints the same
  // text as an error with status 2.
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
  // Searched before the arguments are parsed, so "full --help" works although GAME_DIR and the
  // options are missing.
  for (const std::string& arg : rest) {
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: veq-publish %s\n\n%s\n", command->usage, command->help);
      return 0;
    }
  }
  try {
    // Parsing happens inside the try as well, so its UsageErrors and those that Run throws later,
    // for example from Required, are reported the same way.
    return Run(*command, ParseArguments(*command, rest));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "veq-publish %s: %s\nusage: veq-publish %s\n", command->name, e.what(), command->usage);
    return 2;
  } catch (const std::exception& e) {
    // Reached by exceptions other than UsageError, which is caught first because it derives from
    // std::exception too. The usage line is left out, since the command line itself was
    // understood.
    std::fprintf(stderr, "veq-publish %s: %s\n", command->name, e.what());
    return 1;
  }
}
