/*
 * Keeps one text file per release and uses it to compare folders and to undo the newest release.
 * HashTree builds the file list, ReleaseRecordText and ParseReleaseRecord turn a record into text
 * and back, and FirstTreeDifference compares two such lists. WithdrawRelease combines a record
 * with the site's version info, then renames the record, which is what RefuseWithdrawnVersion
 * later looks for. The lists must be sorted by path for the comparison to work, so both HashTree
 * and the parser sort them.
 */
#include "tools/publisher/releases.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "launcher/logic/signing/sha256.h"
#include "platform/os/path.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

// The suffix holds a release's state: version 8 is "8.txt" while published and "8.withdrawn" once
// taken back.
constexpr const char* kRecordSuffix = ".txt";
constexpr const char* kWithdrawnSuffix = ".withdrawn";

std::string RecordPath(const Site& site, int32_t version, const char* suffix) {
  return ReleasesFolder(site) + std::to_string(version) + suffix;
}

// A file that cannot be opened gives nullopt, which callers treat as absent; binary mode keeps the
// bytes as stored.
std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Accepts digits only, so signs and spaces are refused. The limit of 18 digits keeps every
// accepted value within int64_t, so std::stoll cannot overflow.
int64_t Number(const std::string& text, const std::string& where) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw PublishError(where + ": \"" + text + "\" is not a number");
  return std::stoll(text);
}

std::string ListText(const std::vector<int32_t>& versions) {
  std::string text;
  for (const int32_t version : versions) text += (text.empty() ? "" : ",") + std::to_string(version);
  return text;
}

// FirstTreeDifference steps through its lists with the same "<" on paths, so a change of order
// here must be made there too.
bool ByPath(const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; }

}  // namespace

std::string ReleasesFolder(const Site& site) { return ServiceFolder(site.root) + "releases/"; }

// Folders get size 0 and an empty hash, so two folders with the same path always compare equal.
// One unreadable file fails the whole call instead of leaving a gap in the list.
std::vector<RecordedFile> HashTree(const GameTree& tree) {
  std::vector<RecordedFile> files;
  for (const TreeEntry& entry : tree.entries) {
    RecordedFile file{entry.path, entry.folder, entry.folder ? 0 : entry.size, ""};
    if (!entry.folder) {
      const std::optional<logic::Sha256Digest> digest = logic::FileSha256(os::NativePath(tree.root + entry.path));
      if (!digest) throw PublishError("cannot read " + tree.root + entry.path);
      file.sha256 = logic::Sha256Hex(*digest);
    }
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), ByPath);
  return files;
}

// Path and URL stand last on their lines because the parser splits at the first two commas only; a
// comma inside them survives the round trip. The leading ";" line is skipped when read back.
std::string ReleaseRecordText(const ReleaseRecord& record) {
  std::string text = "; a release published by veq-publish: what it installs, for update and withdraw\n";
  text += std::string("kind=") + (record.full ? "full" : "update") + "\n";
  text += "version=" + std::to_string(record.version) + "\n";
  text += "lists=" + ListText(record.listVersions) + "\n";
  if (record.full) {
    text += "previous_full=" + std::to_string(record.previousFullVersion) + "," +
            std::to_string(record.previousFullBytes) + "," + record.previousFullListUrl + "\n";
  }
  for (const RecordedFile& file : record.tree) {
    if (file.folder) {
      text += "folder," + file.path + "\n";
    } else {
      text += "file," + file.sha256 + "," + std::to_string(file.size) + "," + file.path + "\n";
    }
  }
  return text;
}

ReleaseRecord ParseReleaseRecord(const std::string& text, const std::string& where) {
  ReleaseRecord record;
  std::istringstream lines(text);
  std::string line;
  bool kind = false;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == ';') continue;
    // Gives the rest of the line when it starts with the key, else nullopt; rfind with position 0
    // tests the start only.
    const auto field = [&](const std::string& key) {
      return line.rfind(key, 0) == 0 ? std::optional<std::string>(line.substr(key.size())) : std::nullopt;
    };
    if (const auto value = field("kind=")) {
      if (*value != "full" && *value != "update") throw PublishError(where + ": unknown kind " + *value);
      record.full = *value == "full";
      kind = true;
    } else if (const auto value = field("version=")) {
      record.version = static_cast<int32_t>(Number(*value, where));
    } else if (const auto value = field("lists=")) {
      std::istringstream versions(*value);
      std::string one;
      while (std::getline(versions, one, ',')) record.listVersions.push_back(static_cast<int32_t>(Number(one, where)));
    } else if (const auto value = field("previous_full=")) {
      // With no first comma, the second search starts at npos and fails too, so testing b covers
      // both. For "3,500,x", a is 1 and b is 5, giving "3", "500" and "x".
      const size_t a = value->find(','), b = value->find(',', a == std::string::npos ? a : a + 1);
      if (b == std::string::npos) throw PublishError(where + ": damaged line " + line);
      record.previousFullVersion = static_cast<int32_t>(Number(value->substr(0, a), where));
      record.previousFullBytes = Number(value->substr(a + 1, b - a - 1), where);
      record.previousFullListUrl = value->substr(b + 1);
    } else if (const auto value = field("folder,")) {
      record.tree.push_back({*value, true, 0, ""});
    } else if (const auto value = field("file,")) {
      const size_t a = value->find(','), b = value->find(',', a == std::string::npos ? a : a + 1);
      if (b == std::string::npos || !logic::IsSha256Hex(value->substr(0, a)))
        throw PublishError(where + ": damaged line " + line);
      record.tree.push_back({value->substr(b + 1), false, Number(value->substr(a + 1, b - a - 1), where),
                             value->substr(0, a)});
    } else {
      throw PublishError(where + ": damaged line " + line);
    }
  }
  // The last list version must be the release's own: version 8 with lists "7,8" passes, with "8,7"
  // it is refused. This also rejects an empty file, which sets none of the fields.
  if (!kind || record.version <= 0 || record.listVersions.empty() || record.listVersions.back() != record.version)
    throw PublishError(where + " is not a release record");
  // Sorted again so that the comparison does not depend on the order of lines in the file.
  std::sort(record.tree.begin(), record.tree.end(), ByPath);
  return record;
}

void WriteReleaseRecord(const Site& site, const ReleaseRecord& record) {
  ReplaceServiceFile(RecordPath(site, record.version, kRecordSuffix), ReleaseRecordText(record));
}

// Only a file that cannot be opened gives nullopt; one that opens but is damaged throws from the
// parser.
std::optional<ReleaseRecord> ReadReleaseRecord(const Site& site, int32_t version) {
  const std::string path = RecordPath(site, version, kRecordSuffix);
  const std::optional<std::string> text = ReadText(path);
  if (!text) return std::nullopt;
  return ParseReleaseRecord(*text, path);
}

// A missing releases folder sets the error code instead of throwing, so the loop does not run and
// the version is accepted.
void RefuseWithdrawnVersion(const Site& site, int32_t version) {
  std::error_code error;
  for (fs::directory_iterator it(ReleasesFolder(site), error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() != kWithdrawnSuffix) continue;
    const std::optional<std::string> text = ReadText(it->path().string());
    if (!text) continue;
    const ReleaseRecord record = ParseReleaseRecord(*text, it->path().string());
    // Checks every list version, not just the final one: a withdrawn update with lists 7 and 8
    // blocks both numbers.
    const auto& lists = record.listVersions;
    if (std::find(lists.begin(), lists.end(), version) != lists.end())
      throw PublishError("version " + VersionCodeText(version) + " was published and withdrawn; caches may still "
                         "hold its files, so publish the release as a later version");
  }
}

// Walks both sorted lists in step. With a, c here and a, b, c recorded, the a entries match, then
// b sorts before c and is reported as not here.
std::string FirstTreeDifference(const std::vector<RecordedFile>& here, const std::vector<RecordedFile>& recorded,
                                const std::string& releaseName) {
  const std::string there = "release " + releaseName;
  size_t i = 0, j = 0;
  while (i < here.size() || j < recorded.size()) {
    // The end-of-list test comes first, as it guards the index into recorded; the loop condition
    // then ensures that here still has an entry.
    if (j == recorded.size() || (i < here.size() && here[i].path < recorded[j].path))
      return here[i].path + " is here and not in " + there;
    if (i == here.size() || recorded[j].path < here[i].path) return recorded[j].path + " is in " + there + " and not here";
    // Neither path sorts before the other at this point, so both entries have the same path and
    // both indexes advance.
    const RecordedFile& a = here[i++];
    const RecordedFile& b = recorded[j++];
    if (a.folder != b.folder)
      return a.path + " is a " + (a.folder ? "folder" : "file") + " here and a " + (b.folder ? "folder" : "file") +
             " in " + there;
    if (a.size != b.size)
      return a.path + " has " + std::to_string(a.size) + " bytes here and " + std::to_string(b.size) + " in " + there;
    if (a.sha256 != b.sha256) return a.path + " has other bytes here than in " + there + " (SHA-256 " + a.sha256 +
                                     " here, " + b.sha256 + " published)";
  }
  return "";
}

// Everything that can refuse the request is checked before the version info is written, and
// folders are deleted only after that. Deleting first would leave players with version info that
// names missing files.
std::vector<std::string> WithdrawRelease(const Site& site, int32_t version) {
  logic::VersionInfo info = ReadSiteVersionInfo(site);
  const int32_t newest = NewestVersion(info);
  if (version != newest)
    throw PublishError("only the newest release can be withdrawn, and that is " + VersionCodeText(newest) + ", not " +
                       VersionCodeText(version));
  const std::optional<ReleaseRecord> record = ReadReleaseRecord(site, version);
  if (!record)
    throw PublishError("no record of release " + VersionCodeText(version) + " in " + ReleasesFolder(site) +
                       " (it was published before veq-publish kept them), so it cannot be withdrawn");

  std::vector<std::string> folders;
  // A full release replaced only the header fields, so those are restored from the record and the
  // list of updates stays as it is.
  if (record->full) {
    if (info.fullVersion != version) throw PublishError("the site's full package is not " + VersionCodeText(version));
    info.fullVersion = record->previousFullVersion;
    info.fullInstallBytes = record->previousFullBytes;
    info.fullFileListUrl = record->previousFullListUrl;
    folders.push_back("full/" + std::to_string(version));
  } else {
    // One update may have added several lines: lists 7 and 8 remove both lines and both folders
    // under "updates/".
    const std::set<int32_t> lists(record->listVersions.begin(), record->listVersions.end());
    std::erase_if(info.versionList, [&](const logic::STRUCT_VERSION_DATA& line) { return lists.contains(line.version); });
    for (const int32_t code : record->listVersions) folders.push_back("updates/" + std::to_string(code));
  }
  // The count is stored beside the list, so it is recomputed after lines were erased.
  info.updateCount = static_cast<int32_t>(info.versionList.size());
  // Players read the production answer: once it is back, nothing names the
  // release's folders any more.
  WriteSiteVersionInfo(site, info);

  // A folder that is already gone is no error; remove_all returns 0 and it is left out of the
  // result.
  std::vector<std::string> deleted;
  for (const std::string& folder : folders) {
    std::error_code error;
    if (fs::remove_all(site.Path(folder), error) > 0) deleted.push_back(folder);
    if (error) throw PublishError("cannot delete " + site.Path(folder) + ": " + error.message());
  }
  // After the rename ReadReleaseRecord no longer finds the release, while RefuseWithdrawnVersion
  // does, which keeps its version numbers from being used again.
  std::error_code error;
  fs::rename(RecordPath(site, version, kRecordSuffix), RecordPath(site, version, kWithdrawnSuffix), error);
  if (error) throw PublishError("cannot mark release " + VersionCodeText(version) + " withdrawn: " + error.message());
  return deleted;
}

}  // namespace publisher
