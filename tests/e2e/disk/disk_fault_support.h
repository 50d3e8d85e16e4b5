#pragma once
// What every disk fault row checks afterwards: each file of the launcher
// folder is byte for byte the old one or the complete new one, and no
// temporary file of the atomic writer is left beside any of them.
#include <map>
#include <string>
#include <vector>

namespace disk_faults {

using Tree = std::map<std::string, std::string>;

// Files below `root` whose names start with a dot: the writer's side files
// (".NAME.XXXXXX"). The test file system's own filler is not below a
// launcher folder.
std::vector<std::string> SideFiles(const std::string& root);

// Counts the files of `seen` that `before` or `after` name; every one must
// equal one of the two versions. Files only in `seen` must be in `ignored`.
// Returns the number of files checked and records failures with gtest.
int ExpectOldOrNew(const Tree& seen, const Tree& before, const Tree& after,
                   const std::vector<std::string>& ignored = {});

// Expects `path` to hold `bytes`; counts it as checked, and as lost when not.
void ExpectFile(const std::string& path, const std::string& bytes);

// Sets or clears a file's immutable flag; false where the file system has
// none (or the caller may not set it).
bool SetImmutable(const std::string& path, bool on);

// Counts of the whole matrix, printed by the last test of the suite.
struct Tally {
  int faults = 0;
  int runs = 0;
  int filesChecked = 0;
  int filesLost = 0;
};
Tally& Counts();

}  // namespace disk_faults
