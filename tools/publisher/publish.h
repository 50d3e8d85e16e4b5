#pragma once
// The full package and the updates: from game folders to package folders,
// file lists and version info records on a site.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/publisher/game_tree.h"
#include "tools/publisher/packages.h"
#include "tools/publisher/site.h"

namespace publisher {

enum class PackageForm { Restore, Exec };

class SiteSigner;

struct PublishOptions {
  PackageForm form = PackageForm::Restore;
  int64_t partLimit = kLauncherSizeLimit - 1;  // bytes per part file
  std::string launcherFile;                    // a new launcher to carry, or empty
  // Signs every file list in staging, with its sums file, before the
  // release folder moves into the site; none for an unsigned site.
  const SiteSigner* signer = nullptr;
};

// Where the launcher looks for a new launcher of itself after an update.
inline constexpr const char* kLauncherUpdatePath = "LoadUpdate/VEQ_KAJ_Launcher.exe";

struct PublishedRecord {
  int32_t version = 0;
  std::string listUrl;
  size_t entries = 0;
  int64_t requiredBytes = 0;
};

struct PublishReport {
  std::vector<PublishedRecord> records;  // one for a full package
  size_t files = 0;                      // game files carried
  int64_t payloadBytes = 0;
  size_t deletes = 0;
  std::vector<std::string> notes;  // things the operator should know
};

PublishReport PublishFull(const Site& site, const std::string& gameDir, int32_t version,
                          const PublishOptions& options);

// The update from OLD to NEW. An update that needs more than 999 list
// entries becomes several records whose versions count up to `version`
// from the newest one the site offers; there must be room for them.
PublishReport PublishUpdate(const Site& site, const std::string& oldDir, const std::string& newDir,
                            int32_t version, const PublishOptions& options);

// What an update carries: the changed and new members, the removed files.
struct TreeChanges {
  std::vector<PackMember> members;
  std::vector<std::string> removed;  // relative paths of files
};
TreeChanges CompareTrees(const GameTree& oldTree, const GameTree& newTree);

}  // namespace publisher
