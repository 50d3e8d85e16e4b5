// Signed updates on the window's side: the signatures of the answers and
// lists, the version info's sequence and expiry, the signed sums of a list,
// the signing state kept in the launcher folder, and what the player sees
// while updates cannot be verified.
#include <array>
#include <ctime>

#include "launcher/logic/core/retry_delay.h"
#include "launcher/logic/manifests/launcher_update.h"
#include "launcher/logic/remote/http_get_text.h"
#include "launcher/logic/signing/key_rotation.h"
#include "launcher/logic/signing/release_checks.h"
#include "launcher/logic/signing/sha256.h"
#include "launcher/logic/signing/sums_file.h"
#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "platform/os/text_file.h"

namespace {

// The status line while updates cannot be verified.
const UnicodeString kUnverifiedText = u"Updates cannot be verified: ";

// A signature or sums file fetched beside an answer; the reason when it
// cannot be fetched.
std::optional<std::string> FetchBeside(const std::string& url, std::string* bytes) {
  // The cause is local, so a failure here leaves lastServiceCause as the answer's own request set
  // it.
  std::string cause;
  const UnicodeString error = logic::HttpGetBytes(logic::Widen(url), bytes, &cause);
  if (error.empty()) return std::nullopt;
  return "cannot fetch " + url + ": " + logic::Narrow(error);
}

// Reads in binary so that hashes and signatures are taken over the exact bytes on disk. `found`
// tells a file that cannot be opened from an empty one, as both give empty text.
std::string ReadSmallFile(const std::string& path, bool* found) {
  std::string text;
  os::File file = os::File::Open(os::AnsiPath(path), "rb");
  *found = static_cast<bool>(file);
  if (!file) return text;
  std::array<char, 4096> block{};
  // Stops once 1 MiB is held: with full blocks that is 256 reads of 4096 bytes, and the rest of a
  // longer file is left out of the result.
  for (size_t n; (n = file.ReadBytes(block.data(), block.size())) > 0 && text.size() < (1u << 20);) {
    text.append(block.data(), n);
  }
  return text;
}

}  // namespace

// With no state file the launcher starts from a default state, as on a first run.
void TForm2::LoadSigningState() {
  bool found = false;
  const std::string text = ReadSmallFile(exeDirA + logic::kSigningStateFileName, &found);
  signingState = found ? logic::ParseSigningState(text) : logic::SigningState();
}

// Saves the whole state at once. The callers in this file ignore the result: after a failed write
// the run goes on with the state in memory, and the log line is the trace of it.
bool TForm2::WriteSigningState() {
  if (os::ReplaceFileContents(os::AnsiPath(exeDirA + logic::kSigningStateFileName),
                              logic::SigningStateText(signingState), "wb")) {
    return true;
  }
  WriteErrorLog(std::string("cannot write ") + logic::kSigningStateFileName);
  return false;
}

// Returns the reason for a refusal, or nullopt once `bytes` are verified; `comment` is filled on
// success alone, so callers must test the result before using it.
std::optional<std::string> TForm2::CheckSignedAnswer(const std::string& url, std::string_view bytes,
                                                     logic::SignedComment* comment) {
  if (signingKeys.empty()) {
    return std::string("signed updates were accepted here before, but no key is pinned (signing_keys)");
  }
  std::string signature;
  if (std::optional<std::string> missing = FetchBeside(logic::SignatureUrl(url), &signature)) {
    return "no signature: " + *missing;
  }
  std::vector<logic::PublicKey> keys = logic::AcceptedKeys(signingKeys, signingState);
  std::string error;
  std::optional<logic::SignedComment> verified = logic::VerifySignedAnswer(keys, signature, bytes, url, &error);
  // A bad signature by a key already accepted ends in refusal here; an unknown key id is what
  // makes it worth asking for an announcement.
  if (!verified && SignedByUnknownKey(keys, signature)) {
    // The site may have moved to the key its pinned key announced.
    if (std::optional<std::string> why = TakeAnnouncedKey()) {
      error += "; " + *why;
    } else {
      // TakeAnnouncedKey may have added a key to signingState, so the list built earlier is stale
      // and must be rebuilt before the second try.
      keys = logic::AcceptedKeys(signingKeys, signingState);
      verified = logic::VerifySignedAnswer(keys, signature, bytes, url, &error);
    }
  }
  if (!verified) return url + ": " + error;
  *comment = std::move(*verified);
  return std::nullopt;
}

bool TForm2::SignedByUnknownKey(const std::vector<logic::PublicKey>& keys, std::string_view signatureText) {
  // A signature that cannot be parsed names no key, so it counts as not unknown and causes no
  // announcement request.
  const std::optional<logic::Signature> signature = logic::ParseSignature(signatureText, nullptr);
  if (!signature) return false;
  for (const logic::PublicKey& key : keys) {
    if (key.keyId == signature->keyId) return false;
  }
  return true;
}

std::optional<std::string> TForm2::TakeAnnouncedKey() {
  // Asked once a run; a later answer by the same key is refused alike.
  if (nextKeyAsked) return nextKeyRefusal;
  // The outcome is kept for the whole run, success as well as failure: after a failed fetch, later
  // answers get the same reason without another request, and after a success they get nullopt.
  nextKeyAsked = true;
  nextKeyRefusal = Announced();
  return nextKeyRefusal;
}

std::optional<std::string> TForm2::Announced() {
  // The address comes from the version info URL, whichever answer led here, so one announcement
  // serves the lists too.
  const std::string url = logic::NextKeyUrl(versionInfoUrl);
  std::string announcement;
  std::string signature;
  if (std::optional<std::string> missing = FetchBeside(url, &announcement)) return "no next key announced: " + *missing;
  if (std::optional<std::string> missing = FetchBeside(url + ".minisig", &signature)) {
    return "the next key's announcement is not signed: " + *missing;
  }
  // Only a pinned key announces a key; an announced key announces none.
  const logic::AnnouncementDecision decision = logic::JudgeKeyAnnouncement(signingKeys, announcement, signature);
  if (decision.verdict != logic::AnnouncementVerdict::Trusted) return decision.reason;
  // The state file is written only if keeping the key reports a change; the log line below comes
  // either way.
  if (logic::KeepAnnouncedKey(signingState, *decision.key)) {
    signingState.signedSeen = true;
    WriteSigningState();
  }
  WriteErrorLog("The next signing key " + logic::KeyIdText(decision.key->keyId) + ", announced by the pinned key " +
                logic::KeyIdText(decision.signer) + ", is accepted");
  return std::nullopt;
}

// Must succeed before AcceptSignedFileList can, since it sets the signedRelease that the file list
// is judged against.
std::optional<std::string> TForm2::AcceptSignedVersionInfo(const std::string& url, std::string_view bytes) {
  logic::SignedComment comment;
  if (std::optional<std::string> refusal = CheckSignedAnswer(url, bytes, &comment)) return refusal;
  const logic::ReleaseDecision decision =
      logic::JudgeVersionInfo(comment, comment.file, signingState.lastSequence, std::time(nullptr));
  if (decision.verdict != logic::ReleaseVerdict::Accept) return decision.reason;
  // Worked out before the assignments below, which would make both comparisons false. Accepting
  // the same sequence again, say 12 after 12, then costs no write.
  const bool changed = !signingState.signedSeen || signingState.lastSequence != comment.sequence;
  signingState.signedSeen = true;
  signingState.lastSequence = comment.sequence;
  if (changed) WriteSigningState();
  signedRelease = std::move(comment);
  return std::nullopt;
}

// `lastAccepted` is a reference to the caller's own counter in signingState, so assigning it
// updates what WriteSigningState saves. The switch list and the server list pass different
// counters, so a high number in one does not hold back the other.
std::optional<std::string> TForm2::AcceptSignedList(const std::string& url, std::string_view bytes,
                                                    std::optional<uint64_t>& lastAccepted, std::string_view what) {
  logic::SignedComment comment;
  if (std::optional<std::string> refusal = CheckSignedAnswer(url, bytes, &comment)) return refusal;
  const logic::ReleaseDecision decision = logic::JudgeAnswerSequence(comment, what, lastAccepted);
  if (decision.verdict != logic::ReleaseVerdict::Accept) return url + ": " + decision.reason;
  const bool changed = !signingState.signedSeen || lastAccepted != comment.sequence;
  signingState.signedSeen = true;
  lastAccepted = comment.sequence;
  if (changed) WriteSigningState();
  return std::nullopt;
}

std::optional<std::string> TForm2::AcceptSignedFileList(const std::string& fileName) {
  // Cleared before the first check, so a refusal at any later step leaves no sums from an earlier
  // list in use.
  walk.signedSums.clear();
  if (!signedRelease) return std::string("no signed version info names the file list");
  bool found = false;
  const std::string list = ReadSmallFile(exeDirA + fileName, &found);
  if (!found) return fileName + " cannot be read";
  // The copy on disk is hashed and then checked against its signature from the same string, so
  // both checks cover the same bytes.
  const logic::ListDecision decision = logic::JudgeFileList(*signedRelease, signedListUpdate, logic::Sha256Hex(list));
  if (decision.verdict != logic::ListVerdict::Accept) return decision.reason;
  logic::SignedComment comment;
  if (std::optional<std::string> refusal = CheckSignedAnswer(signedListUrl, list, &comment)) return refusal;

  const std::string sumsUrl = signedListUrl + ".sums";
  std::string sums;
  if (std::optional<std::string> missing = FetchBeside(sumsUrl, &sums)) return "no sums file: " + *missing;
  if (std::optional<std::string> refusal = CheckSignedAnswer(sumsUrl, sums, &comment)) return refusal;
  std::string error;
  // Parsed only after its signature has passed; a parse failure refuses the file list as well.
  std::optional<std::vector<logic::SumsEntry>> entries = logic::ParseSums(sums, &error);
  if (!entries) return sumsUrl + ": " + error;
  walk.signedSums = std::move(*entries);

  // The loader swaps in a new launcher only when it is the signed one.
  const logic::SumsEntry* launcher = nullptr;
  for (const logic::SumsEntry& entry : walk.signedSums) {
    // The loop does not stop at a match, so with several matching entries the last one counts.
    if (logic::IsLauncherUpdateCopy(entry.name)) launcher = &entry;
  }
  // A list without a launcher entry records an empty sum, which replaces the one left by an
  // earlier list.
  const std::string launcherSha256 = launcher != nullptr ? launcher->sha256 : std::string();
  if (launcherSha256 != signingState.launcherSha256) {
    signingState.launcherSha256 = launcherSha256;
    WriteSigningState();
  }
  return std::nullopt;
}

// Counts the refusal in the same counter as failed requests, so the two kinds together lead to a
// restart.
void TForm2::RefuseUnverifiedUpdate(const std::string& reason, int32_t retryStatus) {
  const std::string text = logic::Narrow(kUnverifiedText) + reason;
  WriteErrorLog(text);
  ++serviceErrorCount;
  lastServiceFailure = text;
  walk.signedSums.clear();
  // Nothing new is installed, but the game that is there stays playable.
  if (ReadLocalVersion() >= 1) SetGameReady();
  // The fourth counted failure restarts (4 > 3); the return keeps the retry status and delay below
  // from being set on top of that.
  if (serviceErrorCount > 3) {
    RestartAfterServiceErrors(lastServiceFailure);
    return;
  }
  status = retryStatus;
  stateDelayTicks = logic::RetryDelayTicks(serviceErrorCount, RetryJitter());
  // The text must begin with kUnverifiedText: AcceptSigned looks for that prefix to clear the line
  // after a later answer is accepted.
  Label1.Text = logic::Widen(text) + u"; retry in " + logic::Widen(std::to_string(stateDelayTicks)) + u" s";
}
