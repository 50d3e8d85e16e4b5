/*
 * Signs a site from the inside out: first the file lists with their sums, then the answers,
 * because the version info's signed comment holds the SHA-256 of each list it names. A SiteSigner
 * fixes its key and sequence number when it is constructed, and every signature it makes carries
 * that number. The number is one above that in the production version info's signature, so each
 * new publication needs a new signer. Files are reached through a locate function, which lets the
 * same code sign staged packages and published ones.
 */
#include "tools/publisher/site_signing.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <strings.h>

#include <algorithm>
#include <map>
#include <span>

#include "launcher/logic/install/restore_records.h"
#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/launcher_update.h"
#include "launcher/logic/signing/key_rotation.h"
#include "launcher/logic/signing/sha256.h"
#include "launcher/logic/signing/signed_comment.h"
#include "launcher/logic/signing/sums_file.h"
#include "tools/publisher/packages.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  // Binary mode keeps the bytes exactly as stored; any newline translation would change the hashes
  // and signatures made from them.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PublishError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The SHA-256 of `size` bytes of the file at `path` from `offset`.
std::optional<std::string> RangeSha256(const std::string& path, int64_t offset, int64_t size) {
  std::ifstream in(path, std::ios::binary);
  // A negative range or a failed seek gives no hash, and so does a file that ends before `size`
  // bytes are read; a partial hash is never returned.
  if (!in || offset < 0 || size < 0 || !in.seekg(offset)) return std::nullopt;
  logic::Sha256 sha;
  std::vector<char> block(1 << 16);
  while (size > 0) {
    // Reads at most 64 KiB at a time, so memory use does not grow with the range: 150000 bytes are
    // read as 65536, 65536 and 18928.
    const auto want = static_cast<std::streamsize>(std::min<int64_t>(size, static_cast<int64_t>(block.size())));
    if (!in.read(block.data(), want)) return std::nullopt;
    sha.Add(std::string_view(block.data(), static_cast<size_t>(want)));
    size -= want;
  }
  return logic::Sha256Hex(sha.Finish());
}

}  // namespace

std::optional<logic::SumsEntry> LauncherSumOfList(const Site& site, const std::string& listPath,
                                                  const Locate& locate) {
  // Follows the list in its own order, remembering downloads until the first :Exec or :Restore
  // command, which decides the result. A list without such a command gives nothing.
  std::vector<logic::FileListFields> entries;
  int32_t count = 0;
  if (logic::ReadFileListFile(os::NativePath(listPath), entries, count) != logic::FileListResult::Ok)
    throw PublishError("cannot read the file list " + listPath);
  std::map<std::string, std::string> downloads;  // the list's name -> the file
  for (const logic::FileListFields& entry : entries) {
    const auto is = [&](const char* word) { return strcasecmp(entry.fileName.c_str(), word) == 0; };
    // Names starting with ':' are commands; everything else, an empty name included, is a
    // download. A repeated name keeps the file of its last entry so far.
    if (entry.fileName.empty() || entry.fileName.front() != ':') {
      downloads[entry.fileName] = locate(SitePathOfUrl(site, entry.url));
      continue;
    }
    if (!is(":Exec") && !is(":Restore")) continue;
    // The package's command ends the launcher's walk over the list.
    const auto package = downloads.find(entry.url);
    if (package == downloads.end()) return std::nullopt;
    if (is(":Exec")) {
      const SfxContents contents = ReadSfxPackage(package->second);
      if (!contents.problem.empty()) throw PublishError(package->second + ": " + contents.problem);
      // A readable package without a launcher is a normal case and adds no sums line; only a
      // package with a reported problem throws.
      if (contents.launcherSha256.empty()) return std::nullopt;
      return logic::SumsEntry{contents.launcherSha256, contents.launcherSize, kLauncherSumsName};
    }
    const std::string image = ReadBytes(package->second);
    const logic::RestoreParseResult parsed =
        logic::ParseRestoreFile(std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    if (!parsed.file) throw PublishError(package->second + ": " + parsed.reason);
    for (const logic::STRUCT_ZUHE_COMMAND& command : parsed.file->commands) {
      // Folder records carry no file bytes, so they are passed over. The first record whose
      // subfolder and name together form a launcher update path is the one used.
      if (command.kind == logic::kRestoreFolderKind || !logic::IsLauncherUpdateCopy(command.subFolder + command.name))
        continue;
      // A :Restore package only describes its files; their bytes lie in separate part files at the
      // record's offset. The part must itself be a download listed before the command.
      const auto part = downloads.find(logic::RestorePartFileName(parsed.file->head.partBaseName, command.partIndex));
      const std::optional<std::string> sha =
          part == downloads.end() ? std::nullopt : RangeSha256(part->second, command.offset, command.size);
      // A missing part and a range that cannot be read both end here. Returning nothing instead
      // would publish sums that silently omit the new launcher.
      if (!sha) throw PublishError(package->second + ": the new launcher's bytes cannot be read");
      return logic::SumsEntry{*sha, command.size, kLauncherSumsName};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

const std::vector<std::string>& SignedAnswerPaths() {
  // SignAnswers signs in this order. The production version info comes first, and its signature is
  // also the one SiteSequence reads.
  static const std::vector<std::string> paths = {kVersionInfoPath, kTestVersionInfoPath, kSwitchListPath,
                                                 kServerListPath, kTestServerListPath};
  return paths;
}

uint64_t SiteSequence(const Site& site) {
  const std::string path = site.Path(std::string(kVersionInfoPath) + kSignatureSuffix);
  // Only a missing signature counts as 0. An unreadable one throws, since treating it as 0 would
  // restart the numbering at 1 below numbers already published.
  if (!Exists(path)) return 0;
  std::string error;
  const std::optional<logic::Signature> signature = logic::ParseSignature(ReadBytes(path), &error);
  if (!signature) throw PublishError(path + ": " + error);
  const std::optional<logic::SignedComment> comment = logic::ParseSignedComment(signature->trustedComment, &error);
  if (!comment) throw PublishError(path + ": " + error);
  return comment->sequence;
}

std::string SitePathOfUrl(const Site& site, const std::string& url) {
  // The final '/' belongs to the prefix, so a longer host name or an added port that merely begins
  // like the base URL does not match.
  const std::string prefix = site.baseUrl + "/";
  if (url.rfind(prefix, 0) != 0) throw PublishError("cannot sign " + url + ": it is not on this site");
  // The query is cut off because it is not part of the file name. With a prefix of 10 characters
  // and a '?' at index 20, the 10 characters between them are returned.
  return url.substr(prefix.size(), url.find('?') == std::string::npos ? std::string::npos
                                                                        : url.find('?') - prefix.size());
}

bool PathIsInside(const std::string& inner, const std::string& folder) {
  std::error_code error;
  // Resolves symbolic links in the part of the path that exists, so a link that leads into the
  // folder counts as inside. The comparison then goes by whole components: "/srv/site2" is not
  // inside "/srv/site", while a folder is inside itself.
  const fs::path a = fs::weakly_canonical(fs::absolute(inner), error);
  const fs::path b = fs::weakly_canonical(fs::absolute(folder), error);
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // the trailing '/' of a folder
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

void RefuseKeyInsideSite(const std::string& siteRoot, const std::string& keyPath) {
  if (PathIsInside(keyPath, siteRoot) || PathIsInside(keyPath, ServiceFolder(siteRoot)))
    throw PublishError("the secret key " + keyPath +
                       " lies inside the site or its operator folder; keep it outside, ideally offline");
}

SiteSigner::SiteSigner(const Site& site, const std::string& keyPath, int64_t validDays)
    : site_(site), validDays_(validDays) {
  // The location is checked before the key file is read, and the sequence and key checks come last
  // because they need the site's current signature and the loaded key. The signer keeps a
  // reference to `site`, which must outlive it.
  RefuseKeyInsideSite(site.root, keyPath);
  if (validDays < 1 || validDays > 3650) throw PublishError("the validity is 1 to 3650 days");
  key_ = ReadSecretKeyFile(keyPath);
  // A site whose version info carries 7 gets 8 here, and an unsigned site gets 1. Running
  // SignAnswers twice on one signer reuses the same number.
  sequence_ = SiteSequence(site) + 1;
  RefuseUnannouncedKey();
}

// Launchers pin the key that signs the site now; a signature by any other
// key locks them out unless that key was announced to them first.
void SiteSigner::RefuseUnannouncedKey() const {
  const std::string current = site_.Path(std::string(kVersionInfoPath) + kSignatureSuffix);
  // A site that is not signed yet accepts any key, as there is no earlier key to compare with.
  if (!Exists(current)) return;
  std::string error;
  const std::optional<logic::Signature> signature = logic::ParseSignature(ReadBytes(current), &error);
  if (!signature) throw PublishError(current + ": " + error);
  if (signature->keyId == key_.keyId) return;
  const std::string announcement = site_.Path(logic::kNextKeyPath);
  const std::string announcementSignature = announcement + kSignatureSuffix;
  if (Exists(announcement) && Exists(announcementSignature)) {
    // Null error pointers are enough here: an announcement that cannot be parsed is treated like a
    // missing one and leads to the refusal below.
    const std::optional<logic::PublicKey> next = logic::ParsePublicKey(ReadBytes(announcement), nullptr);
    const std::optional<logic::Signature> by = logic::ParseSignature(ReadBytes(announcementSignature), nullptr);
    // The announced key must match in both id and key bytes, and the announcement's signature must
    // bear the id of the key that signs the site now.
    if (next && by && next->keyId == key_.keyId && next->key == key_.Public().key && by->keyId == signature->keyId)
      return;
  }
  throw PublishError("the site is signed with the key " + logic::KeyIdText(signature->keyId) +
                     ", which launchers pin; a signature by the key " + logic::KeyIdText(key_.keyId) +
                     " locks them out. Announce it first: veq-publish rotate " + site_.root +
                     " --sign-key OLD.key --next-key NEW.pub");
}

void SiteSigner::AnnounceKey(const logic::PublicKey& next) const {
  if (next.keyId == key_.keyId)
    throw PublishError("the next key " + logic::KeyIdText(next.keyId) + " is the key that signs the site now");
  const std::string text = PublicKeyFileText(next);
  const std::string path(logic::kNextKeyPath);
  // The same text is written and signed, so the signature fits the file byte for byte. An earlier
  // announcement is replaced.
  ReplaceSiteFile(site_, path, text);
  ReplaceSiteFile(site_, path + kSignatureSuffix, SignFile(path, text));
}

std::string SiteSigner::SignFile(const std::string& sitePath, const std::string& bytes) const {
  // The comment ties the signature to one site path and to this publication's number, so a
  // signature made for one file does not fit another path. No expiry is set here; SignAnswers sets
  // that for the version info alone.
  logic::SignedComment comment;
  comment.file = sitePath;
  comment.sequence = sequence_;
  std::string error;
  const std::optional<std::string> text = logic::BuildSignedComment(comment, &error);
  if (!text) throw PublishError(error);
  return SignatureFileText(key_, bytes, *text);
}

std::vector<std::pair<std::string, std::string>> SiteSigner::SignList(const std::string& listPath,
                                                                       const std::string& sitePath,
                                                                       const Locate& locate) const {
  std::vector<logic::FileListFields> entries;
  int32_t count = 0;
  if (logic::ReadFileListFile(os::NativePath(listPath), entries, count) != logic::FileListResult::Ok)
    throw PublishError("cannot read the file list " + listPath + " to sign it");
  std::vector<logic::SumsEntry> sums;
  // Hashes every download in list order and returns the signed texts without writing anything; the
  // caller decides where they go.
  for (const logic::FileListFields& entry : entries) {
    // Commands name no file of their own, so they get no sums line.
    if (!entry.fileName.empty() && entry.fileName.front() == ':') continue;
    const std::string file = locate(SitePathOfUrl(site_, entry.url));
    const std::optional<logic::Sha256Digest> digest = logic::FileSha256(os::NativePath(file));
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (!digest || error) throw PublishError("cannot read " + file + " to sum it");
    // The line carries the name from the list, not the site path.
    sums.push_back({logic::Sha256Hex(*digest), static_cast<int64_t>(size), entry.fileName});
  }
  // The new launcher arrives inside the package, under no name of the list;
  // the launcher records its signed SHA-256 from this line for the loader.
  if (std::optional<logic::SumsEntry> launcher = LauncherSumOfList(site_, listPath, locate))
    sums.push_back(std::move(*launcher));
  const std::string sumsText = logic::SumsText(sums);
  // The list's own signature stands last. SignAnswers writes in this order, so a first signing
  // that is interrupted leaves no list signature and the next run starts the list again.
  return {{kSumsSuffix, sumsText},
          {std::string(kSumsSuffix) + kSignatureSuffix, SignFile(sitePath + kSumsSuffix, sumsText)},
          {kSignatureSuffix, SignFile(sitePath, ReadBytes(listPath))}};
}

void SiteSigner::SignAnswers() const {
  const logic::VersionInfo info = ReadSiteVersionInfo(site_);
  const std::vector<logic::PublicKey> keys = {key_.Public()};
  // A list signed earlier by this key keeps its files; one of an unsigned
  // publication, or of another key, is signed now.
  const auto signedHere = [&](const std::string& sitePath, const std::string& contents) {
    const std::string signature = site_.Path(sitePath + kSignatureSuffix);
    // The signature must verify against the current contents with this signer's key alone. A
    // changed file, another key or a damaged signature all give false and lead to new signing.
    return Exists(signature) && logic::VerifiedTrustedComment(keys, ReadBytes(signature), contents, nullptr);
  };
  const auto listSha = [&](const std::string& url) {
    const std::string sitePath = SitePathOfUrl(site_, url);
    const std::string path = site_.Path(sitePath);
    const std::string bytes = ReadBytes(path);
    const std::string sums = path + kSumsSuffix;
    // The list and its sums are kept only if both signatures hold; if one fails, all three files
    // are made again, so they stay in step with each other.
    if (!signedHere(sitePath, bytes) || !Exists(sums) || !signedHere(sitePath + kSumsSuffix, ReadBytes(sums))) {
      const auto inSite = [&](const std::string& filePath) { return site_.Path(filePath); };
      for (const auto& [suffix, contents] : SignList(path, sitePath, inSite))
        ReplaceSiteFile(site_, sitePath + suffix, contents);
    }
    // Hashes the list's contents for the version info's comment, whether or not the list was
    // signed again.
    return logic::Sha256Hex(bytes);
  };
  logic::SignedComment release;
  release.sequence = sequence_;
  // The time counts from this signing, so each run renews it; 30 days add 2592000 seconds.
  release.expires = static_cast<int64_t>(std::time(nullptr)) + validDays_ * 86400;
  // Without a full package the URL may name a list that does not exist, as InitSite leaves it, and
  // reading it would throw.
  if (info.fullVersion > 0) release.fullListSha256 = listSha(info.fullFileListUrl);
  for (const logic::STRUCT_VERSION_DATA& record : info.versionList)
    release.updateListSha256.emplace_back(record.version, listSha(record.fileListUrl));
  for (const std::string& answer : SignedAnswerPaths()) {
    const std::string bytes = ReadBytes(site_.Path(answer));
    std::string signature;
    if (answer == kVersionInfoPath || answer == kTestVersionInfoPath) {
      // Both version infos share the hashes, sequence and expiry, but each comment must name its
      // own path, so the field is set anew before each is built.
      release.file = answer;
      std::string error;
      const std::optional<std::string> text = logic::BuildSignedComment(release, &error);
      if (!text) throw PublishError("cannot sign " + answer + ": " + error);
      signature = SignatureFileText(key_, bytes, *text);
    } else {
      signature = SignFile(answer, bytes);
    }
    // Signatures are replaced one by one, so an error part way through leaves the earlier answers
    // with new signatures and the rest with their old ones.
    ReplaceSiteFile(site_, answer + kSignatureSuffix, signature);
  }
}

}  // namespace publisher
