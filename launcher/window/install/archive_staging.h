#pragma once
// Where 7z unpacks a Windows package: a private folder of its own inside
// the launcher folder, never the launcher folder itself, where 7z would
// follow a link it finds (or one the archive makes as it goes). What 7z
// wrote there is checked against the listing that was accepted and then
// moved into place by the calls that lead nowhere out of the launcher
// folder; the folder goes with the object, whatever happened.
#include <string>
#include <vector>

#include "launcher/logic/install/windows_package.h"
#include "platform/os/temp_folder.h"

class ArchiveStaging {
 public:
  // A new folder (only the player may enter it) in `folder` (native, with a
  // trailing '/') for the archive whose listing is `listed`. What an earlier
  // run left there when it was killed goes first. Throws std::system_error
  // when the folder cannot be made.
  ArchiveStaging(const std::string& folder, std::vector<logic::ArchiveEntry> listed);

  const std::string& Path() const { return staging_.path(); }  // with a trailing '/'

  // Moves what 7z unpacked into the launcher folder: folders are made and
  // files renamed over what is there, never through a link. Nothing is
  // moved when one entry is a link, a device or anything but a file or
  // folder, was not in the listing, or leaves the launcher folder. Empty
  // when all went in; else the rest of "Package NAME ..." that says why
  // not ("is refused: its entry x may not be unpacked (a link)").
  std::string MoveIntoPlace() const;

  // The name every staging folder begins with.
  static constexpr const char* kPrefix = ".VEQ_Unpack-";

 private:
  std::string folder_;
  std::vector<logic::ArchiveEntry> listed_;
  os::TempFolder staging_;
};
