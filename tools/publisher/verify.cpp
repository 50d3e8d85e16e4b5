/*
 * Checks a published site by walking it as a launcher would: from the version info to the file
 * lists it names, then to the files, packages and restore records behind each list, and last to
 * the server list and the switches. Findings collect in one shared report, so a fault in one place
 * does not hide those after it; a check returns early only where it has nothing left to work on.
 * With keys given, a second walk judges signatures, sequence numbers and hashes. It has to come
 * last, because it passes silently over things the first walk has already reported.
 */
#include "tools/publisher/verify.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "launcher/logic/manifests/file_checks.h"
#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/line_reader.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/logic/manifests/server_list.h"
#include "launcher/logic/manifests/version_info.h"
#include "launcher/logic/remote/remote_switches.h"
#include "platform/os/temp_folder.h"
#include "platform/os/text_file.h"
#include "platform/rtl/strings.h"
#include "tools/publisher/byte_io.h"
#include "tools/publisher/game_tree.h"
#include "tools/publisher/lists.h"
#include "tools/publisher/packages.h"
#include "tools/publisher/publish.h"
#include "tools/publisher/publish_error.h"
#include "launcher/logic/install/restore_records.h"
#include "launcher/logic/signing/key_rotation.h"
#include "launcher/logic/signing/release_checks.h"
#include "launcher/logic/signing/sha256.h"
#include "launcher/logic/signing/sums_file.h"
#include "tools/publisher/site_signing.h"

#include <ctime>
#include <sstream>

namespace publisher {
namespace {

namespace fs = std::filesystem;

// Splits at line feeds and drops one carriage return per line, so lengths and comparisons do not
// depend on the line ending style. A file that cannot be opened gives an empty vector, just as an
// empty file does; callers that must tell them apart test for existence first.
std::vector<std::string> RawLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Accepts digits alone: a sign, a space or an empty text gives nothing. The limit of 18 digits
// keeps std::stoll from throwing, since 999999999999999999 still fits int64_t while some 19-digit
// numbers do not. Leading zeros pass, so "007" gives 7.
std::optional<int64_t> DecimalField(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(text);
}

// Serves a single run, because Run moves the report out. Problems are inconsistencies; notes
// record what was seen and do not mark the site as wrong.
class SiteVerifier {
 public:
  // A null pointer turns the signature checks off; a pointer to an empty vector leaves them on
  // with no key to accept. The keys are copied because CheckKeyAnnouncement may add one, and the
  // caller's vector must not change.
  SiteVerifier(const Site& site, const std::vector<logic::PublicKey>* keys) : site_(site) {
    if (keys != nullptr) keys_ = *keys;
    checkSignatures_ = keys != nullptr;
  }

  VerifyReport Run() {
    CheckVersionInfo();
    CheckServerList();
    CheckSwitches();
    if (checkSignatures_) CheckSignatures();
    return std::move(report_);
  }

 private:
  void Problem(const std::string& where, const std::string& what) { report_.problems.push_back(where + ": " + what); }

  // The site file behind one of its URLs, or nothing (with a problem) when
  // the URL leads elsewhere or to no file.
  std::optional<std::string> SiteFileOf(const std::string& url, const std::string& where) {
    // The slash belongs to the prefix so that a base ending in "/game" does not match a URL under
    // "/game2/".
    const std::string prefix = site_.baseUrl + "/";
    if (url.rfind(prefix, 0) != 0) {
      Problem(where, "the URL " + url + " is not on this site (" + site_.baseUrl + ")");
      return std::nullopt;
    }
    std::string relative = url.substr(prefix.size());
    // The query part is no piece of the file name: "files/a.zip?v=3" becomes "files/a.zip".
    // Without a question mark, find returns npos and substr keeps the whole text.
    relative = relative.substr(0, relative.find('?'));
    // Judged before the path is used on disk, so a URL that climbs out of the root is reported as
    // such and not as a missing file. An empty reason means the path stays inside.
    const std::string reason = logic::OutsidePathReason(os::NativePath(site_.root), relative);
    if (!reason.empty()) {
      Problem(where, "the URL " + url + " leaves the site: " + reason);
      return std::nullopt;
    }
    const std::string path = site_.Path(relative);
    if (!fs::is_regular_file(path)) {
      Problem(where, "the URL " + url + " names no file of the site (" + path + ")");
      return std::nullopt;
    }
    return path;
  }

  void CheckLineLengths(const std::string& path, const std::string& shown) {
    const std::vector<std::string> lines = RawLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
      // A line of exactly kLineLimit bytes still passes. The length is counted in bytes without
      // the line ending, and the reported line number starts at 1.
      if (lines[i].size() > kLineLimit)
        Problem(shown + " line " + std::to_string(i + 1),
                std::to_string(lines[i].size()) + " characters, more than the launcher reads as one line");
    }
  }

  // Also starts the check of each file list the version info names. Only a missing version info
  // ends it early; a bad record is reported and its list is still read.
  void CheckVersionInfo() {
    const std::string path = site_.Path(kVersionInfoPath);
    const std::string shown = kVersionInfoPath;
    std::optional<logic::VersionInfo> info = logic::ReadVersionInfoFile(os::NativePath(path));
    if (!info) {
      Problem(shown, "missing");
      return;
    }
    CheckLineLengths(path, shown);
    // The reader lowers an update count above its records; the count as
    // written is what a launcher of the design would use.
    int32_t writtenCount = 0;
    // The first line that is neither empty nor a ';' comment is taken as the count. With "; note",
    // then "3", then two records, writtenCount is 3 against 2 and a problem follows. If there is
    // no such line the count stays 0, which agrees with a file without records.
    for (const std::string& line : RawLines(path)) {
      if (line.empty() || line.front() == ';') continue;
      writtenCount = rtl::StrToIntLoose(line);
      break;
    }
    const auto records = static_cast<int32_t>(info->versionList.size());
    if (writtenCount != records)
      Problem(shown, "the update count says " + std::to_string(writtenCount) + ", the file holds " +
                         std::to_string(records) + " update lines");
    // Existence is tested separately because RawLines gives the same empty vector for a missing
    // file as for an empty one. The comparison is line by line, so a test copy that differs only
    // in its line endings counts as equal.
    if (!fs::exists(site_.Path(kTestVersionInfoPath)) ||
        RawLines(site_.Path(kTestVersionInfoPath)) != RawLines(path))
      Problem(kTestVersionInfoPath, "differs from " + shown + ", so a launcher in test mode sees another site");

    if (info->fullVersion <= 0) {
      Problem(shown, "no full package: a launcher without an installation has nothing to install");
    } else {
      // The false means that a full package is not required to carry a launcher; only an update
      // can be marked for that.
      if (const auto list = SiteFileOf(info->fullFileListUrl, shown + " (full list URL)"))
        CheckFileList(*list, "fileList_full.txt of " + VersionCodeText(info->fullVersion), false);
    }
    std::map<int32_t, int> seen;
    for (const logic::STRUCT_VERSION_DATA& record : info->versionList) {
      const std::string where = shown + " update " + VersionCodeText(record.version);
      if (record.version <= 0) Problem(where, "a version code of 0 or less is no version");
      // Comparing with exactly 2 reports a repeated version once, however often it occurs: a third
      // line raises the counter to 3 and adds nothing.
      if (++seen[record.version] == 2) Problem(where, "two update lines carry this version; the second is never installed");
      if (record.requiredBytes < 0) Problem(where, "a negative disk space requirement");
      // Reached even when the record itself had problems, so one run shows the faults of both the
      // record and its list. Only a launcherFlag of exactly 1 asks for a launcher in the package.
      if (const auto list = SiteFileOf(record.fileListUrl, where))
        CheckFileList(*list, "fileList.txt of " + VersionCodeText(record.version), record.launcherFlag == 1);
    }
    // A missing picture costs every launcher an error box that stops its
    // window until the player answers it. One on another host is not checked.
    const std::string prefix = site_.baseUrl + "/";
    // SiteFileOf is called here just for the problems it records; the path it returns is not
    // needed.
    if (info->promoImageUrl.rfind(prefix, 0) == 0) {
      SiteFileOf(info->promoImageUrl, shown + " (picture URL)");
    } else {
      report_.notes.push_back("the promotional picture " + info->promoImageUrl + " is on another host, not checked");
    }
    report_.notes.push_back("version info: full " + VersionCodeText(info->fullVersion) + ", " +
                            std::to_string(records) + " update(s)");
  }

  // Walks the entries in list order and fills `downloads` on the way, so a command sees only the
  // files of entries before it. CheckCommand decides when the walk is over and whether a new
  // launcher was found.
  void CheckFileList(const std::string& path, const std::string& shown, bool carriesLauncher) {
    std::vector<logic::FileListFields> entries;
    int32_t count = 0;
    // Each failure returns at once, because the entries cannot be relied on after it and checking
    // them would only add misleading problems.
    switch (logic::ReadFileListFile(os::NativePath(path), entries, count)) {
      case logic::FileListResult::Ok: break;
      case logic::FileListResult::CannotOpen: Problem(shown, "cannot be opened"); return;
      case logic::FileListResult::BadCount:
        Problem(shown, "the count line says " + std::to_string(count) + "; a list holds 1 to 999 entries");
        return;
      case logic::FileListResult::MissingLines:
        Problem(shown, "the count says " + std::to_string(count) + " but the list ends before that many entries");
        return;
    }
    CheckLineLengths(path, shown);
    size_t extra = 0;
    const std::vector<std::string> lines = RawLines(path);
    // Index 0 is the count line and indexes 1 to count are the entries, so the surplus starts at
    // count + 1. With a count of 2 and five lines of which the last is empty, indexes 3 and 4 are
    // looked at and one extra line is counted.
    for (size_t i = static_cast<size_t>(count) + 1; i < lines.size(); ++i) extra += lines[i].empty() ? 0 : 1;
    if (extra > 0)
      Problem(shown, "the count says " + std::to_string(count) + " but " + std::to_string(extra) +
                         " more entry line(s) follow, which the launcher never reads");

    std::map<std::string, std::string> downloads;  // launcher name -> site file
    bool ended = false;
    bool launcherFound = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      const logic::FileListFields& entry = entries[i];
      const std::string where = shown + " entry " + std::to_string(i + 1) + " (" + entry.fileName + ")";
      // The loop goes on after the end so that each unreachable entry gets its own problem. Such
      // an entry is not checked further and its file does not enter `downloads`.
      if (ended) {
        Problem(where, "follows a :Restore or :Exec entry, which ends the launcher's walk: it is never reached");
        continue;
      }
      if (!entry.fileName.empty() && entry.fileName.front() == ':') {
        ended = CheckCommand(entry, where, downloads, launcherFound);
      } else {
        CheckDownload(entry, where, downloads);
      }
    }
    // Tested after the whole walk, since the launcher can turn up in an :Exec package or among the
    // records of a :Restore file, and both are reached through CheckCommand.
    if (carriesLauncher && !launcherFound)
      Problem(shown, std::string("the update is marked as carrying a new launcher, but its package holds no ") +
                         "LoadUpdate\\VEQ_KAJ_Launcher.exe");
  }

  void CheckDownload(const logic::FileListFields& entry, const std::string& where,
                     std::map<std::string, std::string>& downloads) {
    const std::string reason = logic::OutsidePathReason(os::NativePath(standIn_.path()), entry.fileName);
    if (!reason.empty()) {
      Problem(where, "the path leaves the launcher folder: " + reason);
      return;
    }
    const std::optional<int64_t> size = DecimalField(entry.size);
    if (!size) {
      Problem(where, "the size \"" + entry.size + "\" is not a number");
      return;
    }
    // Does not return, so a missing file or a wrong size is still reported for an oversized entry.
    // The checksum is what gets skipped, further down.
    if (*size >= kLauncherSizeLimit) Problem(where, "the size is 2 GiB or more, which the launcher cannot measure");
    const std::optional<std::string> file = SiteFileOf(entry.url, where);
    if (!file) return;
    // Recorded before the size and checksum are compared. Otherwise a damaged file would also make
    // a later command complain that no entry downloads it. A name that occurs twice keeps the file
    // of the later entry.
    downloads[entry.fileName] = *file;
    const int64_t actual = static_cast<int64_t>(fs::file_size(*file));
    if (actual != *size) {
      Problem(where, "the list says " + entry.size + " bytes, " + *file + " holds " + std::to_string(actual));
      return;
    }
    // Here the real size equals the listed one. Leaving now protects the cast to int32_t below,
    // whose largest value is 2147483647, one less than 2 GiB. The size itself was reported above.
    if (actual >= kLauncherSizeLimit) return;
    // The launcher's own check, so a list passes here exactly when a
    // launcher accepts the downloaded file.
    if (!logic::FileMatches(os::NativePath(*file), static_cast<int32_t>(*size), entry.checksum))
      Problem(where, "the checksum \"" + entry.checksum + "\" differs from the file's " +
                         logic::ChecksumText(logic::FileChecksum8(os::NativePath(*file)).value_or(0)));
  }

  // True when the command ends the walk.
  bool CheckCommand(const logic::FileListFields& entry, const std::string& where,
                    const std::map<std::string, std::string>& downloads, bool& launcherFound) {
    // Command entries reuse the download fields: fileName holds the command word and url holds its
    // argument, a path or the name of a downloaded file, not a web address.
    const std::string& word = entry.fileName;
    // Upper and lower case count as equal, so ":exec" is the same command as ":Exec".
    const auto is = [&](const char* name) { return strcasecmp(word.c_str(), name) == 0; };
    if (is(":Delete")) {
      const std::string reason = logic::OutsidePathReason(os::NativePath(standIn_.path()), entry.url);
      if (!reason.empty()) Problem(where, "deletes a path outside the launcher folder: " + reason);
      return false;
    }
    if (is(":Message")) return false;
    // An unknown command is reported but does not end the walk, so the entries after it are
    // checked as usual.
    if (!is(":Restore") && !is(":Exec")) {
      Problem(where, "not a command the launcher knows (:Exec, :Restore, :Delete, :Message)");
      return false;
    }
    // The argument must be spelled exactly like the fileName of an earlier download entry; unlike
    // the command word, it is matched with case.
    const auto downloaded = downloads.find(entry.url);
    if (downloaded == downloads.end()) {
      Problem(where, "runs \"" + entry.url + "\", which no entry before it downloads");
      // Still true although nothing could be inspected: the command ends the launcher's walk
      // whether or not its file is there, and the entries after it must be reported as
      // unreachable.
      return true;
    }
    if (is(":Restore")) CheckRestoreFile(downloaded->second, entry.url, downloads, launcherFound);
    if (is(":Exec")) CheckExecPackage(downloaded->second, where, launcherFound);
    return true;
  }

  // Needs a package that ReadSfxPackage can list; otherwise its problem is reported and no member
  // is looked at. launcherFound is only ever raised here, never cleared, so the caller must start
  // it as false.
  void CheckExecPackage(const std::string& file, const std::string& where, bool& launcherFound) {
    const SfxContents contents = ReadSfxPackage(file);
    if (!contents.problem.empty()) {
      Problem(where, contents.problem);
      return;
    }
    for (const std::string& member : contents.members) {
      const std::string reason = logic::OutsidePathReason(os::NativePath(standIn_.path()), member);
      if (!reason.empty()) Problem(where + " member " + member, "the path leaves the launcher folder: " + reason);
      if (member == kLauncherUpdatePath) launcherFound = true;
    }
  }

  // Checks each record in steps: target path, part file, limits, range, checksum. The first step
  // that fails ends that record only, since the later steps build on it, and the next record is
  // then checked in full.
  void CheckRestoreFile(const std::string& file, const std::string& name,
                        const std::map<std::string, std::string>& downloads, bool& launcherFound) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const logic::RestoreParseResult parsed = logic::ParseRestoreFile(image);
    if (!parsed.file) {
      Problem(name, "the restore command file cannot be read: " + parsed.reason);
      return;
    }
    const logic::RestoreFile& restore = *parsed.file;
    const std::string base = restore.head.partBaseName;
    const std::string baseReason = logic::OutsidePathReason(os::NativePath(standIn_.path()), base);
    if (!baseReason.empty()) Problem(name, "the part base name leaves the launcher folder: " + baseReason);

    // One buffer serves all records, so a file with many small records does not need a new one for
    // each.
    CopyBuffer buffer;
    for (size_t i = 0; i < restore.commands.size(); ++i) {
      const logic::STRUCT_ZUHE_COMMAND& command = restore.commands[i];
      // Joined without a separator, so subFolder has to bring its own: "LoadUpdate\" and
      // "VEQ_KAJ_Launcher.exe" give the launcher's path.
      const std::string target = command.subFolder + command.name;
      const std::string where = name + " record " + std::to_string(i + 1) + " (" + target + ")";
      // The kind is tested as well because a folder record with this very name would not deliver a
      // launcher.
      if (target == "LoadUpdate\\VEQ_KAJ_Launcher.exe" && command.kind != logic::kRestoreFolderKind)
        launcherFound = true;
      const std::string reason = logic::OutsidePathReason(os::NativePath(standIn_.path()), target);
      if (!reason.empty()) {
        Problem(where, "the path leaves the launcher folder: " + reason);
        continue;
      }
      // For a folder record only the target path matters; no part file, range or checksum is
      // looked up.
      if (command.kind == logic::kRestoreFolderKind) continue;
      // The part name is built from the base name and the record's index, and must equal the
      // fileName of a download entry that precedes the :Restore command.
      const std::string part = logic::RestorePartFileName(base, command.partIndex);
      const auto partFile = downloads.find(part);
      if (partFile == downloads.end()) {
        Problem(where, "its part file " + part + " is not downloaded by the list");
        continue;
      }
      // Has to come before the range test, which a negative offset would slip through: offset -5
      // and size 10 end at 5, which is within a part of 100 bytes.
      if (command.size < 0 || command.offset < 0 || command.size >= kLauncherSizeLimit ||
          command.offset >= kLauncherSizeLimit) {
        Problem(where, "a size or offset below 0 or of 2 GiB and more, which the launcher cannot restore");
        continue;
      }
      const auto partSize = static_cast<int64_t>(fs::file_size(partFile->second));
      // The end is exclusive. In a part of 100 bytes, offset 90 with size 10 ends at 100 and
      // passes, while size 11 ends at 101 and fails.
      if (command.offset + command.size > partSize) {
        Problem(where, "bytes " + std::to_string(command.offset) + " to " +
                           std::to_string(command.offset + command.size) + " lie outside its part file " + part +
                           " of " + std::to_string(partSize) + " bytes");
        continue;
      }
      const uint8_t sum = SumOfRange(partFile->second, command.offset, command.size, buffer);
      if (!logic::ChecksumTextEquals(logic::ChecksumText(sum), command.checksum))
        Problem(where, "the checksum \"" + command.checksum + "\" differs from its bytes' " + logic::ChecksumText(sum));
    }
  }

  // Adds up the bytes of one range without loading the whole part. The caller must have checked
  // that the range lies inside the file.
  static uint8_t SumOfRange(const std::string& path, int64_t offset, int64_t size, CopyBuffer& buffer) {
    const Fd fd = OpenForReading(path);
    logic::ByteSum sum;
    while (size > 0) {
      // Asks for no more than the buffer holds or the range has left: with a buffer of 4 bytes, a
      // range of 10 is requested as 4, 4 and 2. The buffer size is cast to a signed type so the
      // comparison with `size` is not done unsigned.
      const size_t want = size < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(size) : buffer.size();
      const ssize_t got = ::pread(fd.get(), buffer.data(), want, offset);
      // Zero means the file ended before the range did, for example because it shrank after its
      // size was taken; without this test the loop would never finish. The exception is not caught
      // on the way up, so it ends the whole verification instead of becoming a problem.
      if (got <= 0) throw PublishError("cannot read " + path);
      sum.Add(buffer.data(), static_cast<size_t>(got));
      // pread may return fewer bytes than asked, so the position moves by what really arrived.
      offset += got;
      size -= got;
    }
    return sum.Value();
  }

  // Reads the file twice: through the launcher's parser for the servers, and as plain text for the
  // error answer test.
  void CheckServerList() {
    const std::string path = site_.Path(kServerListPath);
    os::File file = os::File::Open(os::NativePath(path), "r");
    if (!file) {
      Problem(kServerListPath, "missing");
      return;
    }
    CheckLineLengths(path, kServerListPath);
    const std::vector<logic::STRUCT_SERVER_LIST_INFO> servers = logic::ReadServerList(file);
    // Does not return, because a list without servers may be an error answer saved as a file, and
    // the test below can then name the cause.
    if (servers.empty()) Problem(kServerListPath, "names no server, so a new launcher cannot choose one");
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (logic::IsServiceErrorText(logic::ServiceAnswerHead(rtl::Utf8ToUtf16(text))))
      Problem(kServerListPath, "begins like an error answer, which the launcher retries for ever");
    report_.notes.push_back("server list: " + std::to_string(servers.size()) + " server(s)");
  }

  // Only a missing file is a problem here. Whether maintenance is on, and which page is set, are
  // states of the site and go into the notes.
  void CheckSwitches() {
    if (!fs::exists(site_.Path(kSwitchListPath))) {
      Problem(kSwitchListPath, "missing: the launcher counts every request for it as a service error");
      return;
    }
    const Switches switches = ReadSwitches(site_.Path(kSwitchListPath));
    report_.notes.push_back(std::string("switches: maintenance ") + (switches.maintenance ? "on" : "off") +
                            (switches.page.empty() ? "" : ", page " + switches.page));
  }

  // Reads in binary mode because signatures and hashes cover the exact bytes. A file that cannot
  // be opened gives an empty text, so callers test for the file first where that difference
  // matters.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The trusted comment of the signature beside `sitePath`, when it holds
  // under the keys and names that file.
  std::optional<logic::SignedComment> CheckSigned(const std::string& sitePath) {
    const std::string path = site_.Path(sitePath);
    const std::string signature = path + kSignatureSuffix;
    if (!fs::is_regular_file(path)) return std::nullopt;  // reported by the other checks
    if (!fs::is_regular_file(signature)) {
      Problem(sitePath, "not signed (" + sitePath + kSignatureSuffix + " is missing)");
      return std::nullopt;
    }
    std::string error;
    // The signature is verified before its comment is parsed, so nothing in the comment is used
    // until a key vouches for it.
    const std::optional<std::string> text = logic::VerifiedTrustedComment(keys_, Contents(signature), Contents(path), &error);
    if (!text) {
      Problem(sitePath + kSignatureSuffix, error);
      return std::nullopt;
    }
    std::optional<logic::SignedComment> comment = logic::ParseSignedComment(*text, &error);
    if (!comment) {
      Problem(sitePath + kSignatureSuffix, "the trusted comment: " + error);
      return std::nullopt;
    }
    // A signature can be valid and still belong elsewhere: one update's list copied over another's
    // together with its signature verifies, and only the name inside the comment shows the mix-up.
    if (comment->file != sitePath) {
      Problem(sitePath + kSignatureSuffix, "signed for " + comment->file + ", not for this file");
      return std::nullopt;
    }
    return comment;
  }

  // The announcement of the next key, when the site has one. A trusted one
  // adds its key to those the rest of the checks accept, as in a launcher
  // that pins the old key; its sequence number is returned.
  std::optional<uint64_t> CheckKeyAnnouncement() {
    const std::string sitePath(logic::kNextKeyPath);
    const std::string path = site_.Path(sitePath);
    const bool announced = fs::is_regular_file(path);
    const bool signed_ = fs::is_regular_file(path + kSignatureSuffix);
    // Having neither file is the normal state of a site that announces no new key, so it gives no
    // problem and no note. Exactly one of the two is a half-published announcement.
    if (!announced && !signed_) return std::nullopt;
    if (!announced || !signed_) {
      Problem(sitePath, announced ? "not signed (" + sitePath + kSignatureSuffix + " is missing)"
                                  : "missing, but its signature " + sitePath + kSignatureSuffix + " is there");
      return std::nullopt;
    }
    const std::string text = Contents(path);
    const logic::AnnouncementDecision decision = logic::JudgeKeyAnnouncement(keys_, text, Contents(path + kSignatureSuffix));
    if (decision.verdict == logic::AnnouncementVerdict::Trusted) {
      // The key is added only if no key with its id is present, so announcing a key that was
      // already given does not list it twice.
      if (std::none_of(keys_.begin(), keys_.end(), [&](const logic::PublicKey& k) { return k.keyId == decision.key->keyId; }))
        keys_.push_back(*decision.key);
      report_.notes.push_back("next key: " + logic::KeyIdText(decision.key->keyId) + ", announced by " +
                              logic::KeyIdText(decision.signer) + " in sequence " + std::to_string(decision.sequence));
      return decision.sequence;
    }
    // Checked with the new key alone, the old key's signature cannot be
    // judged; an announcement of that very key is what a rotation leaves.
    const std::optional<logic::PublicKey> next = logic::ParsePublicKey(text, nullptr);
    // Compares the key itself and not its id. Only an Unsigned verdict is excused this way; any
    // other refusal is reported below.
    if (decision.verdict == logic::AnnouncementVerdict::Unsigned && next &&
        std::any_of(keys_.begin(), keys_.end(), [&](const logic::PublicKey& k) { return k.key == next->key; })) {
      report_.notes.push_back("next key: " + logic::KeyIdText(next->keyId) +
                              " (the given key); its announcement's signature is by another key, not checked");
      return std::nullopt;
    }
    Problem(sitePath, decision.reason);
    return std::nullopt;
  }

  // Treats the signed comment of the version info as the release, and measures the other
  // signatures, the lists and their sums files against it.
  void CheckSignatures() {
    std::optional<logic::SignedComment> release;
    std::vector<std::pair<std::string, uint64_t>> sequences;
    // Must run before the other signature checks, since it may add the next key to keys_, and
    // files already signed with that key are accepted only after that.
    if (const std::optional<uint64_t> announced = CheckKeyAnnouncement())
      sequences.emplace_back(logic::kNextKeyPath, *announced);
    for (const std::string& answer : SignedAnswerPaths()) {
      const std::optional<logic::SignedComment> comment = CheckSigned(answer);
      if (!comment) continue;
      sequences.emplace_back(answer, comment->sequence);
      if (answer == kVersionInfoPath) release = comment;
    }
    // Without a verified version info there is nothing to compare with. The cause is already in
    // the report, from CheckSigned or, for a missing file, from CheckVersionInfo.
    if (!release) return;
    // The clock is read once, so the verdict on expiry and the hours in the closing note refer to
    // the same moment.
    const auto now = static_cast<int64_t>(std::time(nullptr));
    const logic::ReleaseDecision decision = logic::JudgeVersionInfo(*release, kVersionInfoPath, std::nullopt, now, 0);
    if (decision.verdict != logic::ReleaseVerdict::Accept) Problem(kVersionInfoPath, decision.reason);
    for (const auto& [answer, sequence] : sequences) {
      // The version info must carry the highest number, and equal ones are fine: with 12 in the
      // version info, 9 and 12 pass and 13 is reported.
      if (sequence > release->sequence)
        Problem(answer, "signed with sequence number " + std::to_string(sequence) + ", after the version info's " +
                            std::to_string(release->sequence));
    }
    const std::optional<logic::VersionInfo> info =
        logic::ReadVersionInfoFile(os::NativePath(site_.Path(kVersionInfoPath)));
    if (!info) return;
    // The full list is passed without an update number; that is how JudgeFileList is told which of
    // the two kinds it judges.
    if (info->fullVersion > 0) CheckSignedList(*release, info->fullFileListUrl, std::nullopt);
    for (const logic::STRUCT_VERSION_DATA& record : info->versionList)
      CheckSignedList(*release, record.fileListUrl, record.version);
    // The division drops the remainder, so 5400 seconds left show as 1 hour. A time already past
    // shows as a negative number or 0, and a comment without an expiry shows as 0.
    report_.notes.push_back("signatures: sequence " + std::to_string(release->sequence) + ", expires in " +
                            std::to_string((release->expires.value_or(now) - now) / 3600) + " hour(s)");
  }

  // Ties one list to the release in two ways, by its digest and by its own signature, then
  // compares the sums file beside it with the list and with the real files. A failed digest or
  // signature does not stop the rest; a missing or unreadable sums file does.
  void CheckSignedList(const logic::SignedComment& release, const std::string& url, std::optional<int32_t> update) {
    const std::string prefix = site_.baseUrl + "/";
    if (url.rfind(prefix, 0) != 0) return;  // reported by the list checks
    const std::string sitePath = SitePathOfUrl(site_, url);
    const std::string path = site_.Path(sitePath);
    if (!fs::is_regular_file(path)) return;
    const logic::ListDecision decision = logic::JudgeFileList(release, update, logic::Sha256Hex(Contents(path)));
    if (decision.verdict != logic::ListVerdict::Accept) Problem(sitePath, decision.reason);
    const std::optional<logic::SignedComment> list = CheckSigned(sitePath);
    const std::string sumsPath = sitePath + kSumsSuffix;
    if (!fs::is_regular_file(site_.Path(sumsPath))) {
      Problem(sitePath, "has no sums file " + sumsPath);
      return;
    }
    const std::optional<logic::SignedComment> sumsComment = CheckSigned(sumsPath);
    // Looks at both comments through pointers to the optionals, so one whose signature failed is
    // passed over; CheckSigned has already reported it.
    for (const auto* comment : {&list, &sumsComment}) {
      if (*comment && (*comment)->sequence > release.sequence)
        Problem(sitePath, "signed with a sequence number after the version info's");
    }
    std::string error;
    const std::optional<std::vector<logic::SumsEntry>> sums = logic::ReadSumsFile(os::NativePath(site_.Path(sumsPath)), &error);
    if (!sums) {
      Problem(sumsPath, error);
      return;
    }
    std::vector<logic::FileListFields> entries;
    int32_t count = 0;
    if (logic::ReadFileListFile(os::NativePath(path), entries, count) != logic::FileListResult::Ok) return;
    size_t downloads = 0;
    for (const logic::FileListFields& entry : entries) {
      // Commands download nothing, so they need no line in the sums file and do not count toward
      // the expected total.
      if (!entry.fileName.empty() && entry.fileName.front() == ':') continue;
      ++downloads;
      const logic::SumsEntry* sum = logic::FindSum(*sums, entry.fileName);
      const std::string where = sumsPath + " (" + entry.fileName + ")";
      if (sum == nullptr) {
        Problem(where, "the list downloads this file, the sums file has no line for it");
        continue;
      }
      // Compared as text, so the list has to write the size plainly: "0120" differs from 120 here,
      // although CheckDownload reads it as the same number.
      if (std::to_string(sum->size) != entry.size)
        Problem(where, "the size " + std::to_string(sum->size) + " differs from the list's " + entry.size);
      if (url.rfind(prefix, 0) != 0 || entry.url.rfind(prefix, 0) != 0) continue;
      const std::string file = site_.Path(SitePathOfUrl(site_, entry.url));
      const std::optional<logic::Sha256Digest> digest = logic::FileSha256(os::NativePath(file));
      if (!digest) continue;  // a missing file is reported by the list checks
      if (logic::Sha256Hex(*digest) != sum->sha256)
        Problem(where, "the SHA-256 " + sum->sha256 + " differs from the file's " + logic::Sha256Hex(*digest));
    }
    // The launcher travels inside a package and is no entry of the list, so its line is added to
    // the expected total. Three downloads and a launcher line make 4; a sums file of 5 lines then
    // holds one that belongs to nothing, which the lookups above cannot notice.
    if (CheckLauncherSum(path, sumsPath, *sums)) ++downloads;
    if (sums->size() != downloads)
      Problem(sumsPath, std::to_string(sums->size()) + " line(s) for the list's " + std::to_string(downloads) +
                            " download(s)");
  }

  // A new launcher in the list's package must have its line in the sums, the
  // one the launcher records for the loader; true when the line is there.
  bool CheckLauncherSum(const std::string& listPath, const std::string& sumsPath,
                        const std::vector<logic::SumsEntry>& sums) {
    const logic::SumsEntry* line = logic::FindSum(sums, kLauncherSumsName);
    std::optional<logic::SumsEntry> carried;
    try {
      // Finds the launcher in the list's package and computes the sum to expect. The callback
      // turns a site path into a local file, here directly inside the site folder.
      carried = LauncherSumOfList(site_, listPath, [&](const std::string& sitePath) { return site_.Path(sitePath); });
    } catch (const PublishError&) {
      return line != nullptr;  // the list checks report an unreadable package
    }
    const std::string where = sumsPath + " (" + kLauncherSumsName + ")";
    if (carried && line == nullptr) {
      Problem(where, "the package carries a new launcher, the sums file has no line for it: launchers that check "
                     "signatures never swap it in");
    } else if (!carried && line != nullptr) {
      Problem(where, "a line for a new launcher, but the list's package carries none");
    } else if (carried && (line->sha256 != carried->sha256 || line->size != carried->size)) {
      Problem(where, "the SHA-256 " + line->sha256 + " (" + std::to_string(line->size) +
                         " bytes) differs from the package's launcher " + carried->sha256 + " (" +
                         std::to_string(carried->size) + " bytes)");
    }
    // Answers for the line and not for the match: a wrong line is still a line, and leaving it out
    // of the caller's total would report the same fault a second time as a wrong count.
    return line != nullptr;
  }

  // Held by reference, so the site must outlive the verifier.
  const Site& site_;
  // The keys given, and the next key once its announcement holds under them.
  std::vector<logic::PublicKey> keys_;
  // Kept apart from keys_, because an empty keys_ cannot tell whether no keys were passed or an
  // empty set was.
  bool checkSignatures_ = false;
  // An empty folder that stands for a launcher folder, so the path checks
  // run exactly as they do in a launcher.
  os::TempFolder standIn_{(fs::temp_directory_path() / "veq-verify-").string()};
  VerifyReport report_;
};

}  // namespace

// Inconsistencies come back in the report, but a file that fails while its bytes are being read
// can throw PublishError, so a caller needs to handle both.
VerifyReport VerifySite(const Site& site, const std::vector<logic::PublicKey>* keys) {
  return SiteVerifier(site, keys).Run();
}

}  // namespace publisher
