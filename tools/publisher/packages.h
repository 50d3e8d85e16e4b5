#pragma once
// The two package forms that carry game files to the launcher: part files
// with a restore command file (":Restore"), or one self-extracting package
// (":Exec"). Both are written into a folder of the site and read each game
// file exactly once.
#include <cstdint>
#include <string>
#include <vector>

namespace publisher {

struct PackMember {
  std::string path;    // relative to the game folder, '/' separated
  std::string source;  // the file to read; empty for a folder
  bool folder = false;
  int64_t size = 0;
};

// One download of a file list: the file lies in the package folder under
// `name`, and the launcher downloads it to its own folder under that name.
struct PackageFile {
  std::string name;
  int64_t size = 0;
  uint8_t sum = 0;
};

struct Package {
  std::vector<PackageFile> files;  // in download order
  std::string command;             // ":Restore" or ":Exec"
  std::string argument;            // the restore command file or the package to run
  int64_t payloadBytes = 0;        // bytes of the game files it installs
};

// Part files "<baseName>.000", ".001", ... each below `partLimit` bytes (a
// member larger than the limit gets a part of its own), and the restore
// command file "<baseName>.rcf": folder commands (parents first), then one
// file command per file member.
Package WriteRestorePackage(const std::vector<PackMember>& members, const std::string& folder,
                            const std::string& baseName, int64_t partLimit);

// A POSIX sh stub with an appended tar archive, named `packageName`. Run as
// "PACKAGE -y -aoa" it creates 0.txt in its working folder, extracts there
// overwriting existing files, and exits 0 only when everything was
// extracted. Refused when it would reach 2 GiB.
Package WriteExecPackage(const std::vector<PackMember>& members, const std::string& folder,
                         const std::string& packageName);

// What a self-extracting package holds, read without extracting it: the
// archive's member paths, or why it is no package this tool wrote (a stub
// whose length does not match the file, an archive that does not read to
// its end, a member that is not a file or folder).
struct SfxContents {
  std::vector<std::string> members;
  std::string problem;
  // The SHA-256 (hex) and size of the new launcher the package carries
  // (LoadUpdate/VEQ_KAJ_Launcher.exe), empty when it carries none.
  std::string launcherSha256;
  int64_t launcherSize = 0;
};
SfxContents ReadSfxPackage(const std::string& path);

// The stub's text for an archive of `archiveBytes` bytes; the archive
// starts right after it.
std::string SfxStub(int64_t archiveBytes);

}  // namespace publisher
