#pragma once
// The site's small answers: its creation, the switches, the server list and
// the promotional picture.
#include <string>

#include "tools/publisher/site.h"

namespace publisher {

// A new site folder at `path`: the api answers (no maintenance, a server
// list to replace, a version info without packages, a plain promotional
// picture until `promo` replaces it) and, beside it, the
// operator's folder with the base URL and an nginx configuration. Refuses a
// folder that exists and is not empty.
Site InitSite(const std::string& path, const std::string& baseUrl);

// The nginx configuration for serving `site`: on PORT of the base URL (443
// without one), with the certificate and key below the operator's folder.
std::string NginxConfiguration(const Site& site);

// The api_url.txt a player's launcher folder needs for this site: a comment,
// then the version info's, the server list's and the key-value answers' URLs,
// in that order, each on a line of its own (CR LF).
std::string ApiUrlText(const Site& site);
// Where `init` writes it: SITE.service/api_url.txt.
std::string ApiUrlFilePath(const Site& site);

void SetMaintenance(const Site& site, bool on);
void PublishServerList(const Site& site, const std::string& file);
// Copies the picture into promo/ and points the version info at it; a page
// becomes the switch that a click on the picture opens.
std::string PublishPromo(const Site& site, const std::string& image, const std::string& page);

}  // namespace publisher
