/*
 * Converts the signing state to and from its text, merges pinned and announced keys, and ties a
 * signature to the address it was fetched for. SigningState is plain data that callers load, pass
 * in and store; nothing here touches disk or network. ParseSigningState feeds AcceptedKeys, whose
 * keys go to VerifySignedAnswer with the text found at SignatureUrl. That last step neither reads
 * nor changes the state, so comparing sequence numbers is left to its caller.
 */
#include "launcher/logic/signing/update_trust.h"


#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/signing/sha256.h"

namespace logic {

namespace {

// At most 19 digits pass, and 9999999999999999999 still fits 64 bits, so stoull cannot throw. The
// digit check also shuts out signs and blanks, which stoull alone would accept. A 20-digit number
// counts as unreadable even when it would fit.
std::optional<uint64_t> ParseSequence(std::string_view value) {
  if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoull(std::string(value));
}

}  // namespace

std::string SigningStateText(const SigningState& state) {
  std::string text = "; written by the launcher: signed updates were accepted here\n";
  text += state.signedSeen ? "signed=1\n" : "signed=0\n";
  if (state.lastSequence) text += "seq=" + std::to_string(*state.lastSequence) + "\n";
  if (state.switchListSequence) text += "switch_seq=" + std::to_string(*state.switchListSequence) + "\n";
  if (state.serverListSequence) text += "server_seq=" + std::to_string(*state.serverListSequence) + "\n";
  if (!state.launcherSha256.empty()) text += "launcher_sha256=" + state.launcherSha256 + "\n";
  // Written oldest first, the order in which ParseSigningState keeps them again, so the next key
  // to be dropped stays the same after a reload.
  for (const std::string& key : state.announcedKeys) text += "next_key=" + key + "\n";
  return text;
}

SigningState ParseSigningState(std::string_view text) {
  SigningState state;
  // No branch below looks at the signed key, so an empty text or one with signed=0 also comes back
  // as true.
  state.signedSeen = true;
  for (const std::string_view textLine : TextLines(text)) {
    const std::string line = TrimSpaces(textLine);
    const size_t equals = line.find('=');
    if (line.empty() || line.front() == ';' || equals == std::string_view::npos) continue;
    const std::string key = TrimSpaces(std::string_view(line).substr(0, equals));
    const std::string value = TrimSpaces(std::string_view(line).substr(equals + 1));
    if (key == "seq") {
      state.lastSequence = ParseSequence(value);
    } else if (key == "switch_seq") {
      state.switchListSequence = ParseSequence(value);
    } else if (key == "server_seq") {
      state.serverListSequence = ParseSequence(value);
    } else if (key == "next_key") {
      const std::optional<PublicKey> next = ParsePublicKey(value, nullptr);
      // Going through KeepAnnouncedKey merges duplicates and holds the limit: of five different
      // keys in the text the first is dropped.
      if (next) KeepAnnouncedKey(state, *next);
    } else if (key == "launcher_sha256" && IsSha256Hex(value)) {
      state.launcherSha256 = value;
      for (char& c : state.launcherSha256) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      }
    }
  }
  return state;
}

std::vector<PublicKey> AcceptedKeys(const std::vector<PublicKey>& pinned, const SigningState& state) {
  std::vector<PublicKey> keys = pinned;
  for (const std::string& line : state.announcedKeys) {
    const std::optional<PublicKey> key = ParsePublicKey(line, nullptr);
    if (!key) continue;
    bool known = false;
    // The list grows as it is searched, so an announced key cannot displace a pinned one with its
    // id, and of two announced keys sharing an id the older wins.
    for (const PublicKey& k : keys) known = known || k.keyId == key->keyId;
    if (!known) keys.push_back(*key);
  }
  return keys;
}

bool KeepAnnouncedKey(SigningState& state, const PublicKey& key) {
  const std::string line = PublicKeyLine(key);
  // Whole lines are compared, not ids: two different keys sharing an id are both kept here, and
  // AcceptedKeys picks between them. A repeated key stays at its old place.
  for (const std::string& kept : state.announcedKeys) {
    if (kept == line) return false;
  }
  state.announcedKeys.push_back(line);
  if (state.announcedKeys.size() > kMaxAnnouncedKeys) state.announcedKeys.erase(state.announcedKeys.begin());
  return true;
}

std::string NextKeyUrl(std::string_view versionInfoUrl) {
  // The query goes first, since a '/' inside it would otherwise be taken for the last folder.
  const std::string_view path = versionInfoUrl.substr(0, versionInfoUrl.find('?'));
  const size_t slash = path.rfind('/');
  return std::string(path.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) + "next-key.pub";
}

namespace {

constexpr std::string_view kKeyService = "/get-kv";

struct SitePlace {
  std::string origin;  // "https://host:port"
  std::string path;    // without the query; a key service's as the file it maps to (api/kv/NAME)
  bool keyService = false;
};

// Where the address points in the site; nothing when it has no path.
std::optional<SitePlace> SitePath(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t slash = url.find('/', hostStart);
  if (scheme == std::string_view::npos || slash == std::string_view::npos) return std::nullopt;
  const std::string_view rest = url.substr(slash);
  const size_t question = rest.find('?');
  std::string path(rest.substr(0, question));
  if (question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (path.ends_with(kKeyService) && query.starts_with("k=") && query.find('&') == std::string_view::npos) {
      // /api/get-kv?k=news becomes /api/kv/news. With a second parameter, or a first one other
      // than k, the address is treated as a plain file.
      path = path.substr(0, path.size() - kKeyService.size()) + "/kv/" + std::string(query.substr(2));
      return SitePlace{std::string(url.substr(0, slash)), path, true};
    }
  }
  return SitePlace{std::string(url.substr(0, slash)), path, false};
}

}  // namespace

std::string SignatureUrl(std::string_view url) {
  // A key's value is the static file api/kv/NAME; its signature lies beside
  // it, where the key service's names (letters, digits, '_') cannot reach.
  const std::optional<SitePlace> site = SitePath(url);
  if (site && site->keyService) return site->origin + site->path + ".minisig";
  return std::string(url) + ".minisig";
}

bool SignedFileMatchesUrl(std::string_view file, std::string_view url) {
  if (file.empty() || file.front() == '/' || file.find("..") != std::string_view::npos) return false;
  const std::optional<SitePlace> site = SitePath(url);
  // The added '/' makes the match begin at a whole name: list.txt fits /api/list.txt but not
  // /api/oldlist.txt.
  return site && site->path.ends_with("/" + std::string(file));
}

std::optional<SignedComment> VerifySignedAnswer(const std::vector<PublicKey>& keys, std::string_view signatureText,
                                                std::string_view data, std::string_view url, std::string* error) {
  std::string why;
  // The signature is checked before its comment is parsed, so a file name from unverified text is
  // not acted on.
  const std::optional<std::string> trusted = VerifiedTrustedComment(keys, signatureText, data, &why);
  if (!trusted) {
    *error = why;
    return std::nullopt;
  }
  std::optional<SignedComment> comment = ParseSignedComment(*trusted, &why);
  if (!comment) {
    *error = "the signature's trusted comment cannot be read: " + why;
    return std::nullopt;
  }
  if (!SignedFileMatchesUrl(comment->file, url)) {
    *error = "the signature belongs to " + comment->file + ", not to " + std::string(url);
    return std::nullopt;
  }
  return comment;
}

}  // namespace logic
