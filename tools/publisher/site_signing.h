#pragma once
// Signing a site: a minisign signature (NAME.minisig) beside the version
// info, the switch list, the server lists and every file list, and beside
// each file list its sums file (LIST.sums, with LIST.sums.minisig). The
// version info's trusted comment carries the publication's sequence number,
// an expiry time and the SHA-256 of the lists it names.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/logic/signing/sums_file.h"
#include "tools/publisher/signing_key.h"
#include "tools/publisher/site.h"

namespace publisher {

inline constexpr const char* kSignatureSuffix = ".minisig";
inline constexpr const char* kSumsSuffix = ".sums";
inline constexpr int64_t kDefaultValidDays = 30;
// The sums line of a new launcher that a list's package carries: the name
// the launcher records its signed SHA-256 by, for the loader's check.
inline constexpr const char* kLauncherSumsName = "LoadUpdate\\VEQ_KAJ_Launcher.exe";

// The answers a signed site signs, besides its file lists.
const std::vector<std::string>& SignedAnswerPaths();

// The sequence number of the site's signed version info, 0 when it has
// none. Throws when the signature is there but cannot be read.
uint64_t SiteSequence(const Site& site);

// The site path (relative to its root) behind one of its URLs; throws for
// a URL of another host.
std::string SitePathOfUrl(const Site& site, const std::string& url);

// Whether `inner` lies in or below `folder` (both resolved).
bool PathIsInside(const std::string& inner, const std::string& folder);

// Throws when the key at `keyPath` lies inside the site at `siteRoot` or its
// operator folder.
void RefuseKeyInsideSite(const std::string& siteRoot, const std::string& keyPath);

// The SHA-256 and size of the new launcher that the package run by the
// file list at `listPath` carries (an :Exec package's member or a :Restore
// record), named kLauncherSumsName; nothing when it carries none. `locate`
// gives the file behind a site path. Throws when a package cannot be read.
using Locate = std::function<std::string(const std::string& sitePath)>;
std::optional<logic::SumsEntry> LauncherSumOfList(const Site& site, const std::string& listPath,
                                                  const Locate& locate);

class SiteSigner {
 public:
  // Reads the secret key at `keyPath`, refusing one that lies inside the
  // site or its operator folder, and refusing a key other than the one the
  // site is signed with unless the site announces it as the next key. The publication gets the site's sequence
  // number plus one; the version info stays valid `validDays` days.
  SiteSigner(const Site& site, const std::string& keyPath, int64_t validDays = kDefaultValidDays);

  uint64_t Sequence() const { return sequence_; }
  logic::PublicKey PublicKey() const { return key_.Public(); }

  // The files to write beside the file list at `listPath`, whose place in
  // the site is `sitePath`: (name suffix, contents) for LIST.sums,
  // LIST.sums.minisig and LIST.minisig. `locate` gives the file behind a
  // site path (a staged package before it is moved into the site). The sums
  // name a new launcher the list's package carries as well.
  using Locate = publisher::Locate;
  std::vector<std::pair<std::string, std::string>> SignList(const std::string& listPath, const std::string& sitePath,
                                                            const Locate& locate) const;

  // Signs the answers as they are now, and every list the version info
  // names that has no good signature of this key yet.
  void SignAnswers() const;

  // Publishes `next` as the next signing key: api/next-key.pub with a
  // signature by this key. Run SignAnswers afterwards, so the version info
  // carries the announcement's sequence number.
  void AnnounceKey(const logic::PublicKey& next) const;

 private:
  std::string SignFile(const std::string& sitePath, const std::string& bytes) const;
  void RefuseUnannouncedKey() const;

  const Site& site_;
  SecretKey key_;
  uint64_t sequence_ = 1;
  int64_t validDays_ = kDefaultValidDays;
};

}  // namespace publisher
