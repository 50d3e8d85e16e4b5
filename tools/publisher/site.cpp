/*
 * Opens a published site and replaces the files in it. The site root is what gets served; its
 * sibling ".service" folder holds site.conf and the staging area. OpenSite yields the root and the
 * checked base URL that the other functions build on. Version info is turned into text in full and
 * then written through ReplaceSiteFile, which fills a temporary file in staging and renames it
 * into place, so a reader sees the old file or the new one. The version functions map X.Y.Z to a
 * single sortable number and back.
 */
#include "tools/publisher/site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <optional>

#include "launcher/logic/manifests/version_info.h"
#include "platform/os/atomic_file.h"
#include "platform/os/beneath.h"
#include "platform/os/file_io.h"
#include "platform/os/text_file.h"
#include "tools/publisher/byte_io.h"
#include "tools/publisher/game_tree.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSiteConfName = "site.conf";
// The longest path the site puts after its base URL
// ("/updates/NNNNNN/fileList.txt" and the like) plus the timestamp the
// launcher appends to download URLs.
constexpr size_t kUrlReserve = 64;
// Less the reserve, a base URL may have up to 255 - 64 = 191 characters.
constexpr size_t kUrlLimit = 255;

// A file that cannot be opened reads as empty, so callers that must tell the two apart have to
// check for it themselves.
std::string ReadWholeFile(const std::string& path) {
  os::File file = os::File::Open(os::NativePath(path), "rb");
  if (!file) return {};
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = file.ReadBytes(buffer, sizeof buffer)) > 0) text.append(buffer, got);
  return text;
}

std::string CheckLine(const std::string& line, std::string_view what) {
  if (line.size() > kLineLimit)
    throw PublishError(std::string(what) + " is " + std::to_string(line.size()) +
                       " characters long; the launcher reads at most 1023 a line, line end included");
  return line + "\n";
}

}  // namespace

// "/srv/site/" gives "/srv/site.service/", beside the site and not inside it. The trailing slashes
// must go first, or the result would be a folder within the root.
std::string ServiceFolder(const std::string& siteRoot) {
  std::string root = siteRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + ".service/";
}

Site OpenSite(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  Site site;
  site.root = absolute.lexically_normal().string();
  if (site.root.back() != '/') site.root += '/';
  const std::string conf = ServiceFolder(site.root) + kSiteConfName;
  const std::string text = ReadWholeFile(conf);
  const std::string key = "base_url=";
  const size_t at = text.find(key);
  if (!fs::is_directory(site.root + "api") || at == std::string::npos)
    throw PublishError(path + " is not a site made by \"veq-publish init\" (" + conf + " is missing)");
  const size_t end = text.find('\n', at);
  // The URL runs to the line's end, or to the end of the text when no newline follows. It is
  // checked again on each opening, so a hand-edited site.conf meets the same rules as a new one.
  site.baseUrl = CheckBaseUrl(text.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size()));
  return site;
}

std::string CheckBaseUrl(std::string_view url) {
  std::string base(url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string scheme = "https://";
  if (base.rfind(scheme, 0) != 0)
    throw PublishError("the base URL must begin with https:// (the launcher only downloads over TLS): " + base);
  const std::string host = base.substr(scheme.size());
  if (host.empty() || host.find_first_of("/?#, \t\r\n\\") != std::string::npos)
    throw PublishError("the base URL must be https://HOST or https://HOST:PORT, without a path: " + base);
  if (base.size() + kUrlReserve > kUrlLimit)
    throw PublishError("the base URL is too long for the launcher's 255-character URLs: " + base);
  return base;
}

// Packs X.Y.Z as X * 10000 + Y * 100 + Z, so "1.2.3" becomes 10203 and codes compare in version
// order. Y and Z above 99 would run into the next part's digits, hence their limit.
int32_t ParseVersionText(std::string_view text) {
  int parts[3] = {0, 0, 0};
  size_t field = 0;
  bool digit = false;
  for (const char c : text) {
    // A dot counts only after a digit, which refuses "1..2" and ".1.2"; the final `digit` test
    // refuses "1.2.".
    if (c == '.' && digit && field < 2) {
      ++field;
      digit = false;
    } else if (std::isdigit(static_cast<unsigned char>(c)) && parts[field] < 100000) {
      // The bound of 100000 stops a part at 999999 at most, so a long run of digits cannot
      // overflow the int.
      parts[field] = parts[field] * 10 + (c - '0');
      digit = true;
    } else {
      // An impossible field number marks the text as bad, so the `field == 2` test below fails.
      field = 99;
      break;
    }
  }
  const bool ok = field == 2 && digit && parts[1] <= 99 && parts[2] <= 99 && parts[0] <= 214748;
  // 64 bits are needed: 214748.99.99 passes the part limits but gives 2147489999, above INT32_MAX.
  // The highest version accepted is 214748.36.47.
  const int64_t code = int64_t{parts[0]} * 10000 + parts[1] * 100 + parts[2];
  if (!ok || code <= 0 || code > INT32_MAX)
    throw PublishError("a version is X.Y.Z with Y and Z from 0 to 99, above 0.0.0: \"" + std::string(text) + "\"");
  return static_cast<int32_t>(code);
}

// Undoes the packing: 10203 / 10000 = 1, 102 % 100 = 2 and 10203 % 100 = 3.
std::string VersionCodeText(int32_t code) {
  return std::to_string(code / 10000) + "." + std::to_string(code / 100 % 100) + "." + std::to_string(code % 100);
}

logic::VersionInfo ReadSiteVersionInfo(const Site& site) {
  std::optional<logic::VersionInfo> info = logic::ReadVersionInfoFile(os::NativePath(site.Path(kVersionInfoPath)));
  if (!info) throw PublishError("cannot read " + site.Path(kVersionInfoPath));
  return *std::move(info);
}

// The header's lines are told apart by position alone, so their order is part of the format.
// updateCount is written as given, not counted from versionList.
std::string VersionInfoText(const logic::VersionInfo& info) {
  std::string text = "; version info written by veq-publish\n";
  text += std::to_string(info.updateCount) + "\n";
  text += std::to_string(info.fullVersion) + "\n";
  text += std::to_string(info.fullInstallBytes) + "\n";
  // Empty lines are skipped by the reader and would shift the header.
  if (info.fullFileListUrl.empty() || info.promoImageUrl.empty())
    throw PublishError("the version info needs the full file list URL and the picture URL");
  text += CheckLine(info.fullFileListUrl, "the full file list URL");
  text += CheckLine(info.promoImageUrl, "the picture URL");
  std::vector<logic::STRUCT_VERSION_DATA> records = info.versionList;
  // Sorts a copy, oldest version first; records of the same version keep their given order.
  std::stable_sort(
      records.begin(), records.end(),
      [](const logic::STRUCT_VERSION_DATA& a, const logic::STRUCT_VERSION_DATA& b) { return a.version < b.version; });
  for (const logic::STRUCT_VERSION_DATA& record : records) {
    text += CheckLine("update," + std::to_string(record.version) + "," + record.fileListUrl + "," +
                          std::to_string(record.launcherFlag) + "," + std::to_string(record.requiredBytes),
                      "the update line of " + VersionCodeText(record.version));
  }
  return text;
}

void WriteSiteVersionInfo(const Site& site, const logic::VersionInfo& info) {
  // Built before either file is touched, so info that fails a check leaves both as they were. Both
  // files get the same bytes.
  const std::string text = VersionInfoText(info);
  ReplaceSiteFile(site, kVersionInfoPath, text);
  ReplaceSiteFile(site, kTestVersionInfoPath, text);
}

int32_t NewestVersion(const logic::VersionInfo& info) {
  // Starting from the full version covers an empty update list and a full install newer than the
  // updates.
  int32_t newest = info.fullVersion;
  for (const logic::STRUCT_VERSION_DATA& record : info.versionList) newest = std::max(newest, record.version);
  return newest;
}

std::string StagingRoot(const Site& site) { return ServiceFolder(site.root) + "staging/"; }

void ReplaceSiteFile(const Site& site, std::string_view relative, std::string_view contents) {
  const std::string target = site.Path(relative);
  const std::string folder = fs::path(target).parent_path().string();
  const std::string staging = StagingRoot(site);
  std::error_code error;
  // The error codes are not looked at: a folder that could not be made shows up as a failure to
  // create or rename the file below.
  fs::create_directories(folder, error);
  fs::create_directories(staging, error);
  std::string temporary;
  Fd fd(os::CreateUniqueFile(staging + "file-", temporary));
  if (!fd) throw PublishError("cannot create a file in " + staging + ": " + std::strerror(errno));
  // Taken out again unless it reached its place.
  struct Remover {
    const std::string& path;
    bool done = false;
    ~Remover() {
      if (!done) os::beneath::Unlink(os::NativePath(path));
    }
  } remover{temporary};
  // The platform's fault hooks stand for a full disk, a failed flush and a
  // failed rename here as in its own safe writer.
  const auto fail = [&target](const char* what) {
    throw PublishError(std::string(what) + " " + target + ": " + std::strerror(errno));
  };
  if (os::InjectedWriteFault()) fail("cannot write");
  WriteAll(fd, contents.data(), contents.size(), target);
  // Set while the file is still in staging, so it appears under its final name with its mode
  // already right.
  if (!os::SetMode(fd.get(), 0644)) fail("cannot write");
  if (os::InjectedFlushFault()) fail("cannot write to disk");
  // Comes before the rename, so the final name does not point to contents that are still
  // unwritten.
  SyncAndClose(fd, target);
  if (os::InjectedRenameFault() || !os::beneath::Rename(os::NativePath(temporary), os::NativePath(target))) {
    // Saved at once, because building the message may change errno and the value is needed twice.
    const int cause = errno;
    throw PublishError("cannot move " + temporary + " to " + target + ": " + std::strerror(cause) +
                       (cause == EXDEV ? " (the site and its .service folder must lie on one file system)" : ""));
  }
  // From here the temporary name no longer exists, so the remover has nothing to take away.
  remover.done = true;
  // The rename is a change to the folder, which needs its own flush to outlast a crash.
  os::FlushFolder(os::NativePath(folder));
}

void PlaceLastingSiteFile(const Site& site, std::string_view relative, std::string_view contents) {
  const std::string target = site.Path(relative);
  std::error_code error;
  if (fs::exists(target, error)) {
    // Identical bytes count as done, so a publish that stopped halfway can be run again.
    if (ReadWholeFile(target) == contents) return;
    throw PublishError(std::string(relative) + " is published already with other bytes; a published file never "
                       "changes, since caches keep it for a year: give the new one another name");
  }
  ReplaceSiteFile(site, relative, contents);
}

void ReplaceServiceFile(const std::string& path, std::string_view contents) {
  std::error_code folderError;
  fs::create_directories(fs::path(path).parent_path(), folderError);
  std::string error;
  std::optional<os::AtomicFileWriter> writer = os::AtomicFileWriter::Create(os::NativePath(path), &error);
  if (!writer) throw PublishError("cannot write " + path + ": " + error);
  // Commit runs only after a successful Write. A failed Write leaves `error` empty, and the
  // message then drops its last part.
  if (!writer->Write(contents) || !writer->Commit(std::nullopt, &error))
    throw PublishError("cannot write " + path + (error.empty() ? "" : ": " + error));
}

}  // namespace publisher
