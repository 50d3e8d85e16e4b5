#pragma once
// The record of what each release published, kept in the operator's folder
// beside the site (never served): the game tree it installs (names, sizes,
// SHA-256), the versions of its lists, and for a full package the version
// info's header it replaced. `update` checks its OLD folder against the
// newest record, `withdraw` reads it to take the release back, and a version
// once published is never published again (caches keep its files).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/publisher/game_tree.h"
#include "tools/publisher/site.h"

namespace publisher {

struct RecordedFile {
  std::string path;  // as in TreeEntry
  bool folder = false;
  int64_t size = 0;
  std::string sha256;  // lower-case hex; files only
};

struct ReleaseRecord {
  bool full = false;
  int32_t version = 0;              // the version players end at
  std::vector<int32_t> listVersions;  // every version line it added, `version` last
  // A full release: the header it replaced.
  int32_t previousFullVersion = 0;
  int64_t previousFullBytes = 0;
  std::string previousFullListUrl;
  std::vector<RecordedFile> tree;  // sorted by path
};

// "<site>.service/releases/".
std::string ReleasesFolder(const Site& site);

// The tree of a game folder with the SHA-256 of every file.
std::vector<RecordedFile> HashTree(const GameTree& tree);

// The record's text, and back; ParseReleaseRecord throws on a damaged file.
std::string ReleaseRecordText(const ReleaseRecord& record);
ReleaseRecord ParseReleaseRecord(const std::string& text, const std::string& where);

void WriteReleaseRecord(const Site& site, const ReleaseRecord& record);
// The record of the release that ends at `version`, if one was written.
std::optional<ReleaseRecord> ReadReleaseRecord(const Site& site, int32_t version);

// Throws when `version` (or any version line of it) was published before and
// withdrawn: caches may still hold that release's files at its paths.
void RefuseWithdrawnVersion(const Site& site, int32_t version);

// The first difference between a folder and a recorded tree ("" when they
// match), e.g. "data/a.bin has 5 bytes here and 4 in release 1.0.1".
std::string FirstTreeDifference(const std::vector<RecordedFile>& here, const std::vector<RecordedFile>& recorded,
                                const std::string& releaseName);

// Takes back the newest release, which must end at `version`: the version
// info goes back to what it offered before (the production answer in one
// rename, then the test answer), then the release's folders are deleted and
// its record is kept as withdrawn. Returns the site paths deleted.
std::vector<std::string> WithdrawRelease(const Site& site, int32_t version);

}  // namespace publisher
