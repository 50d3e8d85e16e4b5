// Part files and the restore command file.
#include <algorithm>
#include <set>

#include "launcher/logic/manifests/file_checks.h"
#include "tools/publisher/byte_io.h"
#include "tools/publisher/game_tree.h"
#include "tools/publisher/packages.h"
#include "tools/publisher/publish_error.h"
#include "launcher/logic/install/restore_records.h"

namespace publisher {
namespace {

// A restore record names a path as its folder prefix (ending with '\') and
// its last component.
void SplitRecordPath(const std::string& relativePath, logic::STRUCT_ZUHE_COMMAND& command) {
  const std::string path = LauncherPath(relativePath);
  const size_t cut = path.rfind('\\');
  // The cut keeps the backslash with the folder: "data\maps\a.bin" becomes "data\maps\" and
  // "a.bin". A path without one gets an empty folder.
  command.subFolder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  command.name = cut == std::string::npos ? path : path.substr(cut + 1);
}

// Every folder the members need, outermost first.
std::vector<std::string> NeededFolders(const std::vector<PackMember>& members) {
  // The set drops folders shared by several members, and its order puts "a" before "a/b", since a
  // prefix sorts before the longer text.
  std::set<std::string> folders;
  for (const PackMember& member : members) {
    for (std::string& parent : ParentFolders(member.path)) folders.insert(std::move(parent));
    if (member.folder) folders.insert(member.path);
  }
  return {folders.begin(), folders.end()};
}

// Joins member files into numbered part files, one open at a time. For each member the caller runs
// MakeRoomFor, then Append, and after the last one Finish; index_, offset_ and partSum_ describe
// the part now open.
class PartWriter {
 public:
  PartWriter(const std::string& folder, const std::string& baseName, int64_t limit)
      : folder_(folder), baseName_(baseName), limit_(limit) {}

  // Where the next member of `size` bytes goes: the current part, or a new
  // one when it would pass the limit.
  void MakeRoomFor(int64_t size) {
    // The `offset_ > 0` test gives a member larger than the limit a part of its own instead of
    // closing an empty one. With a limit of 100, sizes 60, 50 and 150 land in parts 0, 1 and 2,
    // each at offset 0.
    if (open_ && offset_ > 0 && offset_ + size > limit_) Finish();
    if (!open_) Open();
  }

  void Append(const PackMember& member, logic::STRUCT_ZUHE_COMMAND& command) {
    logic::ByteSum fileSum;
    CopyFileInto(member.source, member.size, fd_, path_, fileSum, buffer_);
    command.partIndex = index_;
    // Must be read before offset_ moves on: the record holds where the member starts, not where it
    // ends.
    command.offset = offset_;
    command.size = member.size;
    command.checksum = logic::ChecksumText(fileSum.Value());
    partSum_.AddSum(fileSum.Value());
    offset_ += member.size;
  }

  void Finish() {
    // Without members no part was opened, so no part file is made.
    if (!open_) return;
    // A part is never empty: the download of an empty file is not worth
    // its own case, and records of empty files only need the part to exist.
    if (offset_ == 0) {
      // partSum_ is not given this byte, so the part's sum relies on a zero adding nothing to it.
      const unsigned char pad = 0;
      WriteAll(fd_, &pad, 1, path_);
      offset_ = 1;
    }
    SyncAndClose(fd_, path_);
    // A part is listed here and nowhere else, so Parts() lacks the open one until Finish has run.
    parts_.push_back({name_, offset_, partSum_.Value()});
    open_ = false;
    ++index_;
  }

  const std::vector<PackageFile>& Parts() const { return parts_; }

 private:
  void Open() {
    name_ = logic::RestorePartFileName(baseName_, index_);
    path_ = folder_ + name_;
    fd_ = CreateForWriting(path_);
    offset_ = 0;
    partSum_ = logic::ByteSum();
    open_ = true;
  }

  std::string folder_, baseName_;
  int64_t limit_;
  CopyBuffer buffer_;
  bool open_ = false;
  int32_t index_ = 0;
  Fd fd_;
  std::string name_, path_;
  int64_t offset_ = 0;
  logic::ByteSum partSum_;
  std::vector<PackageFile> parts_;
};

}  // namespace

Package WriteRestorePackage(const std::vector<PackMember>& members, const std::string& folder,
                            const std::string& baseName, int64_t partLimit) {
  // Together with the size check on each member this bounds every part: it is either within
  // partLimit or holds a first member that is itself below kLauncherSizeLimit.
  if (partLimit <= 0 || partLimit >= kLauncherSizeLimit)
    throw PublishError("a part file must stay below 2 GiB (part size " + std::to_string(partLimit) + ")");
  std::vector<logic::STRUCT_ZUHE_COMMAND> commands;
  // Folder records come before the file records, so a restore that works through them in order has
  // each folder before the files in it.
  for (const std::string& path : NeededFolders(members)) {
    logic::STRUCT_ZUHE_COMMAND command;
    command.kind = logic::kRestoreFolderKind;
    SplitRecordPath(path, command);
    commands.push_back(std::move(command));
  }

  Package package;
  PartWriter parts(folder, baseName, partLimit);
  for (const PackMember& member : members) {
    if (member.folder) continue;
    if (member.size >= kLauncherSizeLimit)
      throw PublishError(member.source + ": 2 GiB or more, which the launcher cannot restore");
    logic::STRUCT_ZUHE_COMMAND command;
    command.kind = logic::kRestoreFileKind;
    SplitRecordPath(member.path, command);
    parts.MakeRoomFor(member.size);
    parts.Append(member, command);
    package.payloadBytes += member.size;
    commands.push_back(std::move(command));
  }
  // Closes the last part, which no further MakeRoomFor call would do; package.files is filled from
  // Parts() below.
  parts.Finish();

  std::string reason;
  // Packed once all members are placed, since part indexes, offsets and checksums are known only
  // then. A name too long for its field also surfaces here, after the parts were written.
  const std::optional<std::vector<uint8_t>> image = logic::PackRestoreFile(baseName, commands, &reason);
  if (!image) throw PublishError("cannot write the restore command file: " + reason);
  const std::string commandFile = baseName + ".rcf";
  Fd fd = CreateForWriting(folder + commandFile);
  WriteAll(fd, image->data(), image->size(), folder + commandFile);
  SyncAndClose(fd, folder + commandFile);
  logic::ByteSum sum;
  sum.Add(image->data(), image->size());

  package.files = parts.Parts();
  package.files.push_back({commandFile, static_cast<int64_t>(image->size()), sum.Value()});
  package.command = ":Restore";
  package.argument = commandFile;
  return package;
}

}  // namespace publisher
