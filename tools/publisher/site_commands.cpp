/*
 * Creates a new site with its operator folder and later changes single answers in it: the
 * maintenance switch, the server list and the promotional picture. InitSite settles the root and
 * base URL first, because the later paths, URLs and generated texts derive from them. The other
 * commands read or check their input before they replace an answer. Nothing here signs, so on a
 * signed site SiteSigner::SignAnswers has to run after a change, as the signatures cover the exact
 * bytes of the answers.
 */
#include "tools/publisher/site_commands.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/logic/remote/service_urls.h"
#include "tools/publisher/default_picture.h"
#include "tools/publisher/lists.h"
#include "tools/publisher/nginx_template.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PublishError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "https://host:port" -> host and port (443 without one).
std::pair<std::string, std::string> HostAndPort(const std::string& baseUrl) {
  const std::string host = baseUrl.substr(baseUrl.find("//") + 2);
  // The last colon counts as a port separator unless the host ends in ']': "[::1]" keeps its inner
  // colons and gets port 443, while "[::1]:8443" splits into "[::1]" and "8443".
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || host.back() == ']') return {host, "443"};
  return {host.substr(0, colon), host.substr(colon + 1)};
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` itself
  // cannot loop forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string NginxConfiguration(const Site& site) {
  const std::string service = ServiceFolder(site.root);
  const auto [host, port] = HostAndPort(site.baseUrl);
  // A base URL on the local machine makes nginx listen on loopback only; any other host makes it
  // listen on all IPv4 interfaces.
  const bool loopback = host == "127.0.0.1" || host == "localhost";
  std::string text = kNginxTemplate;
  ReplaceAll(text, "@USER_LINE@", "");
  ReplaceAll(text, "@ADDRESS@", loopback ? "127.0.0.1" : "0.0.0.0");
  ReplaceAll(text, "@PORT@", port);
  ReplaceAll(text, "@SITE_DIR@", site.root);
  ReplaceAll(text, "@CERT@", service + "tls/server.pem");
  ReplaceAll(text, "@KEY@", service + "tls/server.key");
  ReplaceAll(text, "@RUNDIR@", service + "run");
  return text;
}

std::string ApiUrlText(const Site& site) {
  const logic::ServiceUrls urls = logic::DefaultServiceUrls(site.baseUrl, false);
  return "; the update service of " + site.baseUrl + ": version info, server list, key-value answers\r\n" +
         urls.versionInfoUrl + "\r\n" + urls.serverListUrl + "\r\n" + urls.kvBaseUrl + "\r\n";
}

std::string ApiUrlFilePath(const Site& site) { return ServiceFolder(site.root) + "api_url.txt"; }

Site InitSite(const std::string& path, const std::string& baseUrl) {
  std::error_code error;
  // A missing path and an existing empty folder both pass; a folder that cannot be listed counts
  // as not empty and is refused.
  if (fs::exists(path, error) && !(fs::is_directory(path, error) && fs::is_empty(path, error)))
    throw PublishError(path + " exists and is not an empty folder");
  Site site;
  site.root = fs::absolute(path).lexically_normal().string();
  // Site::Path joins without a separator, so a root lacking the final '/' would yield names beside
  // the folder instead of inside it.
  if (site.root.back() != '/') site.root += '/';
  // Checked before the first folder is created, so a refused URL leaves nothing on disk.
  site.baseUrl = CheckBaseUrl(baseUrl);
  const std::string service = ServiceFolder(site.root);
  // Creating the two deepest folders also creates their parents, the site root and the operator
  // folder among them, before files are written there.
  for (const std::string& folder : {site.root + "api/kv", service + "run"}) {
    fs::create_directories(folder, error);
    if (error) throw PublishError("cannot create " + folder + ": " + error.message());
  }
  ReplaceServiceFile(service + "site.conf", "base_url=" + site.baseUrl + "\n");
  ReplaceSiteFile(site, kSwitchListPath, SwitchListText({}));
  const std::string servers = "; ID,NAME,ADDRESS,NUMBER (veq-publish servers replaces it)\n"
                              "0,Game Server,127.0.0.1:6000,1\n";
  ReplaceSiteFile(site, kServerListPath, servers);
  ReplaceSiteFile(site, kTestServerListPath, servers);
  logic::VersionInfo info;
  // The URL is filled in although no such list exists yet; SignAnswers reads the full list only
  // when fullVersion is above 0.
  info.fullFileListUrl = site.Url("full/fileList_full.txt");
  // The version info names a picture that is there from the start, or
  // every launcher would show a box until the first `promo`.
  PlaceLastingSiteFile(site, "promo/default.png", DefaultPromoPicture());
  info.promoImageUrl = site.Url("promo/default.png");
  WriteSiteVersionInfo(site, info);
  ReplaceServiceFile(service + "nginx.conf", NginxConfiguration(site));
  ReplaceServiceFile(ApiUrlFilePath(site), ApiUrlText(site));
  return site;
}

void SetMaintenance(const Site& site, bool on) {
  // Read, change one field, write back: this keeps the other switches, such as the page set by
  // PublishPromo.
  Switches switches = ReadSwitches(site.Path(kSwitchListPath));
  switches.maintenance = on;
  ReplaceSiteFile(site, kSwitchListPath, SwitchListText(switches));
}

void PublishServerList(const Site& site, const std::string& file) {
  // The whole text is read and checked first, so input that throws leaves both published lists as
  // they were.
  const std::string text = CheckedServerList(ReadText(file));
  ReplaceSiteFile(site, kTestServerListPath, text);
  ReplaceSiteFile(site, kServerListPath, text);
}

std::string PublishPromo(const Site& site, const std::string& image, const std::string& page) {
  const std::string name = fs::path(image).filename().string();
  // The name becomes part of a URL without any escaping, hence the narrow character set. The cast
  // matters because std::isalnum is undefined for negative char values.
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
      throw PublishError("name the picture with letters, digits, '.', '-' and '_' only: " + name);
  }
  const std::string bytes = ReadText(image);
  if (page.find_first_of("\r\n=") != std::string::npos || page.size() > 1000)
    throw PublishError("the page address may not hold '=' or a line end, and must fit one line: " + page);
  // The picture goes in before the version info names it, so launchers are not pointed at a
  // missing file. Reusing a name for different bytes throws here, before any answer has changed; a
  // new picture needs a new name.
  PlaceLastingSiteFile(site, "promo/" + name, bytes);
  logic::VersionInfo info = ReadSiteVersionInfo(site);
  info.promoImageUrl = site.Url("promo/" + name);
  WriteSiteVersionInfo(site, info);
  // An empty page leaves the page switch at its earlier value; it does not clear it.
  if (!page.empty()) {
    Switches switches = ReadSwitches(site.Path(kSwitchListPath));
    switches.page = page;
    ReplaceSiteFile(site, kSwitchListPath, SwitchListText(switches));
  }
  return info.promoImageUrl;
}

}  // namespace publisher
