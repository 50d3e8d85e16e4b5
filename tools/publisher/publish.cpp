#include "tools/publisher/publish.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include <unistd.h>

#include "launcher/logic/install/run_bits.h"
#include "launcher/logic/manifests/file_checks.h"
#include "platform/os/temp_folder.h"
#include "tools/publisher/byte_io.h"
#include "tools/publisher/lists.h"
#include "tools/publisher/packages.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/releases.h"
#include "tools/publisher/site_signing.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

// A folder of the site under construction, built beside the site (below
// StagingRoot, on the same file system); it becomes visible in one rename or
// is removed with everything in it, so a failed publish leaves nothing in
// the site.
class StagingFolder {
 public:
  explicit StagingFolder(const Site& site) : scratch_(MakeRoot(site) + "release-") {}

  // A sub-folder to fill.
  std::string Make(const std::string& name) {
    fs::create_directories(scratch_.path() + name);
    return scratch_.path() + name + "/";
  }
  // Moves a filled sub-folder to its place in the site. Until Keep, the
  // moved folders are taken out again when the staging ends, so a release
  // whose version info could not be written can be published again.
  void Publish(const std::string& name, const std::string& target) {
    std::error_code error;
    // The folder itself takes the target's name: Windows moves a folder only
    // to a name that does not exist, not over an empty folder.
    fs::path to(target);
    if (!to.has_filename()) to = to.parent_path();
    fs::create_directories(to.parent_path(), error);
    // The staging folder is private; the published one is served.
    fs::permissions(scratch_.path() + name, fs::perms(0755), error);
    fs::rename(scratch_.path() + name, to, error);
    if (error) throw PublishError("cannot move the package folder to " + target + ": " + error.message());
    published_.push_back(target);
  }
  void Keep() { published_.clear(); }
  ~StagingFolder() {
    std::error_code error;
    for (const std::string& target : published_) fs::remove_all(target, error);
  }

 private:
  static std::string MakeRoot(const Site& site) {
    const std::string root = StagingRoot(site);
    std::error_code error;
    fs::create_directories(root, error);
    if (error) throw PublishError("cannot create " + root + ": " + error.message());
    return root;
  }

  os::TempFolder scratch_;
  std::vector<std::string> published_;
};

std::vector<ListEntry> DownloadEntries(const Site& site, const std::string& folder, const Package& package) {
  std::vector<ListEntry> entries;
  for (const PackageFile& file : package.files)
    entries.push_back({file.name, site.Url(folder + file.name), file.size, logic::ChecksumText(file.sum)});
  return entries;
}

int64_t PackageBytes(const Package& package) {
  int64_t bytes = 0;
  for (const PackageFile& file : package.files) bytes += file.size;
  return bytes;
}

Package WritePackage(const std::vector<PackMember>& members, const std::string& folder, const std::string& baseName,
                     const PublishOptions& options) {
  if (options.form == PackageForm::Exec) return WriteExecPackage(members, folder, baseName + ".exe");
  return WriteRestorePackage(members, folder, baseName, options.partLimit);
}

void WriteList(const std::string& path, const std::vector<ListEntry>& entries) {
  const std::string text = FileListText(entries);
  Fd fd = CreateForWriting(path);
  WriteAll(fd, text.data(), text.size(), path);
  SyncAndClose(fd, path);
}

// The signatures and the sums file of a list staged as `stage` + `name`,
// written beside it, so the release folder arrives in the site signed. Its
// packages are still in `stage`, the site's folder `siteFolder` to be.
void SignStagedList(const Site& site, const PublishOptions& options, const std::string& stage,
                    const std::string& siteFolder, const std::string& name) {
  if (options.signer == nullptr) return;
  const auto locate = [&](const std::string& sitePath) {
    return sitePath.rfind(siteFolder, 0) == 0 ? stage + sitePath.substr(siteFolder.size()) : site.Path(sitePath);
  };
  for (const auto& [suffix, contents] : options.signer->SignList(stage + name, siteFolder + name, locate)) {
    const std::string path = stage + name + suffix;
    Fd fd = CreateForWriting(path);
    WriteAll(fd, contents.data(), contents.size(), path);
    SyncAndClose(fd, path);
  }
}

// The version info makes a release visible: players read the production
// answer, so once it names the new folders they stay.
void Announce(const Site& site, const logic::VersionInfo& info, StagingFolder& staging) {
  const std::string text = VersionInfoText(info);
  ReplaceSiteFile(site, kVersionInfoPath, text);
  staging.Keep();
  ReplaceSiteFile(site, kTestVersionInfoPath, text);
}

// Up to `count` first bytes of a file; fewer when it is shorter.
std::string FirstBytes(const std::string& path, size_t count) {
  std::string bytes(count, '\0');
  const Fd fd = OpenForReading(path);
  const ssize_t got = ::read(fd.get(), bytes.data(), count);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

// Restore records carry no permission bits: the launcher gives the run bit
// back to the files that start like programs (an ELF header or "#!"), and
// the operator hears of any other file that has one.
void NoteRunBits(const std::vector<PackMember>& members, const PublishOptions& options, PublishReport& report) {
  if (options.form != PackageForm::Restore) return;
  for (const PackMember& member : members) {
    std::error_code error;
    if (member.folder) continue;
    const fs::perms perms = fs::status(member.source, error).permissions();
    if (error || (perms & fs::perms::owner_exec) == fs::perms::none) continue;
    if (logic::LooksLikeAProgram(FirstBytes(member.source, logic::kProgramMagicSize))) continue;
    report.notes.push_back(member.path + " has its run bit, which a restore gives back only to programs "
                           "(an ELF header or #!); --as exec keeps it");
  }
}

void RefuseExisting(const std::string& path, int32_t version) {
  if (fs::exists(path)) throw PublishError("version " + VersionCodeText(version) + " is already published: " + path);
}

}  // namespace

TreeChanges CompareTrees(const GameTree& oldTree, const GameTree& newTree) {
  std::map<std::string, const TreeEntry*> before;
  for (const TreeEntry& entry : oldTree.entries) before[entry.path] = &entry;
  std::map<std::string, const TreeEntry*> after;
  for (const TreeEntry& entry : newTree.entries) after[entry.path] = &entry;

  TreeChanges changes;
  CopyBuffer bufferA, bufferB;
  for (const TreeEntry& entry : newTree.entries) {
    const auto old = before.find(entry.path);
    const bool existed = old != before.end() && old->second->folder == entry.folder;
    if (old != before.end() && old->second->folder && !entry.folder)
      throw PublishError(entry.path + " is a folder in " + oldTree.root + " and a file in " + newTree.root +
                         "; the launcher cannot remove folders");
    if (entry.folder) {
      if (!existed) changes.members.push_back({entry.path, "", true, 0});
      continue;
    }
    const std::string source = newTree.root + entry.path;
    if (existed && old->second->size == entry.size &&
        SameContents(oldTree.root + entry.path, source, entry.size, bufferA, bufferB))
      continue;
    changes.members.push_back({entry.path, source, false, entry.size});
  }
  for (const TreeEntry& entry : oldTree.entries) {
    if (entry.folder) continue;
    const auto now = after.find(entry.path);
    if (now == after.end() || now->second->folder) changes.removed.push_back(entry.path);
  }
  return changes;
}

PublishReport PublishFull(const Site& site, const std::string& gameDir, int32_t version,
                          const PublishOptions& options) {
  RefuseExisting(site.Path("full/" + std::to_string(version)), version);
  RefuseWithdrawnVersion(site, version);
  const GameTree tree = ScanGameTree(gameDir);
  std::vector<PackMember> members;
  PublishReport report;
  for (const TreeEntry& entry : tree.entries) {
    members.push_back({entry.path, entry.folder ? "" : tree.root + entry.path, entry.folder, entry.size});
    if (!entry.folder) ++report.files;
  }
  if (report.files == 0) throw PublishError(gameDir + " holds no file to publish");

  logic::VersionInfo info = ReadSiteVersionInfo(site);
  const std::string folder = "full/" + std::to_string(version) + "/";
  ReleaseRecord record;
  record.full = true;
  record.version = version;
  record.listVersions = {version};
  record.previousFullVersion = info.fullVersion;
  record.previousFullBytes = info.fullInstallBytes;
  record.previousFullListUrl = info.fullFileListUrl;
  record.tree = HashTree(tree);

  StagingFolder staging(site);
  const std::string stage = staging.Make("full");
  const Package package = WritePackage(members, stage, "VEQ_Full_" + std::to_string(version), options);
  std::vector<ListEntry> entries = DownloadEntries(site, folder, package);
  entries.push_back(CommandEntry(package.command, package.argument));
  WriteList(stage + "fileList_full.txt", entries);
  SignStagedList(site, options, stage, folder, "fileList_full.txt");
  staging.Publish("full", site.Path(folder));

  info.fullVersion = version;
  // The packages stay on disk beside the installed files until the launcher
  // deletes them at the end.
  info.fullInstallBytes = package.payloadBytes + PackageBytes(package);
  info.fullFileListUrl = site.Url(folder + "fileList_full.txt");
  info.updateCount = static_cast<int32_t>(info.versionList.size());
  Announce(site, info, staging);
  WriteReleaseRecord(site, record);

  NoteRunBits(members, options, report);
  for (std::string& clash : LetterCaseClashes(tree)) report.notes.push_back(std::move(clash));
  report.payloadBytes = package.payloadBytes;
  report.records.push_back({version, info.fullFileListUrl, entries.size(), info.fullInstallBytes});
  return report;
}

PublishReport PublishUpdate(const Site& site, const std::string& oldDir, const std::string& newDir,
                            int32_t version, const PublishOptions& options) {
  logic::VersionInfo info = ReadSiteVersionInfo(site);
  const int32_t newest = NewestVersion(info);
  if (version <= newest)
    throw PublishError("version " + VersionCodeText(version) + " is not newer than " + VersionCodeText(newest) +
                       ", the newest the site offers");

  RefuseExisting(site.Path("updates/" + std::to_string(version)), version);
  RefuseWithdrawnVersion(site, version);
  const GameTree oldTree = ScanGameTree(oldDir);
  const GameTree newTree = ScanGameTree(newDir);
  PublishReport report;
  // An update made from any other folder than the one players have would
  // leave them with files that match neither release.
  if (const std::optional<ReleaseRecord> published = ReadReleaseRecord(site, newest)) {
    const std::string difference = FirstTreeDifference(HashTree(oldTree), published->tree, VersionCodeText(newest));
    if (!difference.empty())
      throw PublishError(oldDir + " is not the newest published release, " + VersionCodeText(newest) + ": " +
                         difference);
  } else if (newest > 0) {
    report.notes.push_back("no record of release " + VersionCodeText(newest) + " in " + ReleasesFolder(site) +
                           ", so " + oldDir + " was not compared with it");
  }
  ReleaseRecord record;
  record.version = version;
  record.tree = HashTree(newTree);
  TreeChanges changes = CompareTrees(oldTree, newTree);
  if (!options.launcherFile.empty()) {
    std::error_code error;
    const auto size = fs::file_size(options.launcherFile, error);
    if (error || !fs::is_regular_file(options.launcherFile))
      throw PublishError("cannot read the launcher " + options.launcherFile);
    changes.members.push_back({"LoadUpdate", "", true, 0});
    changes.members.push_back({kLauncherUpdatePath, options.launcherFile, false, static_cast<int64_t>(size)});
  }
  if (changes.members.empty() && changes.removed.empty())
    throw PublishError(oldDir + " and " + newDir + " hold the same files: nothing to publish");

  std::vector<ListEntry> deletes;
  for (const std::string& path : changes.removed) deletes.push_back(CommandEntry(":Delete", LauncherPath(path)));

  StagingFolder staging(site);
  const std::string last = std::to_string(version);
  const std::string lastFolder = "updates/" + last + "/";
  std::vector<ListEntry> lastEntries;
  Package package;
  if (!changes.members.empty()) {
    package = WritePackage(changes.members, staging.Make(last), "VEQ_Update_" + last, options);
    lastEntries = DownloadEntries(site, lastFolder, package);
  } else {
    staging.Make(last);
  }

  // The deletes run before the package's command, which ends the walk over
  // the list. What does not fit the last list goes into earlier ones.
  const size_t room = kMaxListEntries - lastEntries.size() - (package.command.empty() ? 0 : 1);
  const size_t early = deletes.size() > room ? deletes.size() - room : 0;
  const size_t earlyLists = (early + kMaxListEntries - 1) / kMaxListEntries;
  if (earlyLists > 0 && version - newest < static_cast<int32_t>(earlyLists) + 1)
    throw PublishError("this update needs " + std::to_string(earlyLists + 1) +
                       " file lists, each with its own version between " + VersionCodeText(newest) + " and " +
                       VersionCodeText(version) + "; choose a later version");

  std::vector<std::pair<int32_t, std::vector<ListEntry>>> lists;
  for (size_t i = 0; i < earlyLists; ++i) {
    const auto from = deletes.begin() + static_cast<std::ptrdiff_t>(i * kMaxListEntries);
    const auto to = deletes.begin() + static_cast<std::ptrdiff_t>(std::min(early, (i + 1) * kMaxListEntries));
    lists.emplace_back(newest + static_cast<int32_t>(i) + 1, std::vector<ListEntry>(from, to));
  }
  std::vector<ListEntry> final(deletes.begin() + static_cast<std::ptrdiff_t>(early), deletes.end());
  final.insert(final.begin(), lastEntries.begin(), lastEntries.end());
  if (!package.command.empty()) final.push_back(CommandEntry(package.command, package.argument));
  lists.emplace_back(version, std::move(final));

  for (const auto& [code, entries] : lists) {
    const std::string name = std::to_string(code);
    RefuseExisting(site.Path("updates/" + name), code);
    RefuseWithdrawnVersion(site, code);
    record.listVersions.push_back(code);
    const std::string stage = code == version ? staging.Make(last) : staging.Make(name);
    WriteList(stage + "fileList.txt", entries);
    SignStagedList(site, options, stage, "updates/" + name + "/", "fileList.txt");
  }
  for (const auto& [code, entries] : lists) {
    const std::string name = std::to_string(code);
    staging.Publish(name, site.Path("updates/" + name));
    logic::STRUCT_VERSION_DATA record;
    record.version = code;
    record.fileListUrl = site.Url("updates/" + name + "/fileList.txt");
    const bool carriesPackage = code == version;
    record.launcherFlag = carriesPackage && !options.launcherFile.empty() ? 1 : 0;
    record.requiredBytes = carriesPackage ? package.payloadBytes + PackageBytes(package) : 0;
    info.versionList.push_back(record);
    report.records.push_back({code, record.fileListUrl, entries.size(), record.requiredBytes});
  }
  info.updateCount = static_cast<int32_t>(info.versionList.size());
  Announce(site, info, staging);
  WriteReleaseRecord(site, record);

  for (const PackMember& member : changes.members) report.files += member.folder ? 0 : 1;
  NoteRunBits(changes.members, options, report);
  for (std::string& clash : LetterCaseClashes(newTree)) report.notes.push_back(std::move(clash));
  report.payloadBytes = package.payloadBytes;
  report.deletes = deletes.size();
  return report;
}

}  // namespace publisher
