#pragma once
// A published site: the folder that any static host serves, and beside it
// (never served) the operator's folder "<site>.service" with the site's base
// URL, the certificate authority and the service's run files.
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/logic/manifests/records.h"

namespace publisher {

struct Site {
  std::string root;     // with a trailing '/'
  std::string baseUrl;  // "https://host[:port]", no trailing '/'

  std::string Path(std::string_view relative) const { return root + std::string(relative); }
  std::string Url(std::string_view relative) const { return baseUrl + "/" + std::string(relative); }
};

// Where the service answers live inside the site.
inline constexpr const char* kVersionInfoPath = "api/get-version-info-prod";
inline constexpr const char* kTestVersionInfoPath = "api/get-version-info";
inline constexpr const char* kServerListPath = "api/get-server-list-prod";
inline constexpr const char* kTestServerListPath = "api/get-server-list";
inline constexpr const char* kSwitchListPath = "api/kv/dire_command";
inline constexpr const char* kWelcomePagePath = "api/kv/full_install_inst";

// "/srv/site/" -> "/srv/site.service/".
std::string ServiceFolder(const std::string& siteRoot);

// Throws PublishError when the folder was not made by `init`.
Site OpenSite(const std::string& path);

// Checks an https base URL: no path, query, blanks or commas, short enough
// that every URL the site hands out fits the launcher's 255 characters.
// Returns it without a trailing '/'.
std::string CheckBaseUrl(std::string_view url);

// "X.Y.Z" as a version code X*10000 + Y*100 + Z; throws for anything the
// launcher cannot show as that text.
int32_t ParseVersionText(std::string_view text);
std::string VersionCodeText(int32_t code);  // "1.2.3"

// The site's version info as the launcher reads it.
logic::VersionInfo ReadSiteVersionInfo(const Site& site);
// The version info file: five header lines, then one "update" line per
// record in version order. Throws when a line passes 1023 characters.
std::string VersionInfoText(const logic::VersionInfo& info);
// Replaces the production and the test-mode answer, each in one step.
void WriteSiteVersionInfo(const Site& site, const logic::VersionInfo& info);

// The newest version the site offers (full package or update), 0 for none.
int32_t NewestVersion(const logic::VersionInfo& info);

// Where a publish writes before it renames into the site: inside the
// operator's folder beside the site (never served, never uploaded with the
// site), so the site never holds a half-written or left-over file.
std::string StagingRoot(const Site& site);

// Replaces the site file at `relative` whole: written below StagingRoot and
// renamed into place.
void ReplaceSiteFile(const Site& site, std::string_view relative, std::string_view contents);
// Places a file that never changes once published (caches keep such files
// for a year): written like ReplaceSiteFile when the path is new, left as it
// is when it holds these bytes, refused (naming the path) when it holds others.
void PlaceLastingSiteFile(const Site& site, std::string_view relative, std::string_view contents);
// Replaces a file of the operator's folder whole through a side file.
void ReplaceServiceFile(const std::string& path, std::string_view contents);

}  // namespace publisher
