/*
 * Decides whether an announced public key may be accepted as the next one. The signature is parsed
 * and checked against the pinned keys before the trusted comment or the announcement is
 * interpreted, and the first failed step ends the judgement through Refused with a verdict and a
 * log reason. Only a pass through every step fills in the key, signer and sequence.
 */
#include "launcher/logic/signing/key_rotation.h"

#include "launcher/logic/signing/signed_comment.h"

namespace logic {
namespace {

AnnouncementDecision Refused(AnnouncementVerdict verdict, std::string reason) {
  AnnouncementDecision decision;
  decision.verdict = verdict;
  decision.reason = std::string(kNextKeyPath) + ": " + std::move(reason);
  return decision;
}

}  // namespace

AnnouncementDecision JudgeKeyAnnouncement(const std::vector<PublicKey>& pinned, std::string_view announcement,
                                          std::string_view signature) {
  std::string error;
  const std::optional<Signature> parsed = ParseSignature(signature, &error);
  if (!parsed) return Refused(AnnouncementVerdict::Unsigned, "malformed signature: " + error);
  const SignatureCheck check = CheckSignature(pinned, *parsed, announcement);
  if (check != SignatureCheck::Ok) return Refused(AnnouncementVerdict::Unsigned, SignatureCheckText(check, *parsed));
  // CheckSignature has verified this comment along with the file, so its file name and sequence
  // are the signer's own statement.
  const std::optional<SignedComment> comment = ParseSignedComment(parsed->trustedComment, &error);
  if (!comment) return Refused(AnnouncementVerdict::WrongFile, "the trusted comment: " + error);
  if (comment->file != kNextKeyPath)
    return Refused(AnnouncementVerdict::WrongFile, "signed for " + comment->file + ", not for this file");
  if (announcement.size() > kMaxAnnouncementBytes)
    return Refused(AnnouncementVerdict::Malformed, "larger than " + std::to_string(kMaxAnnouncementBytes) + " bytes");
  const std::optional<PublicKey> key = ParsePublicKey(announcement, &error);
  if (!key) return Refused(AnnouncementVerdict::Malformed, error);
  if (key->keyId == parsed->keyId)
    return Refused(AnnouncementVerdict::Malformed, "announces the key " + KeyIdText(key->keyId) + " that signed it");
  // Keys are looked up by id alone, so one id must not stand for two different keys. A pinned key
  // announced again with identical bytes passes, for instance when the next key is already pinned.
  for (const PublicKey& known : pinned) {
    if (known.keyId == key->keyId && known.key != key->key)
      return Refused(AnnouncementVerdict::Malformed,
                     "announces a key with the id " + KeyIdText(key->keyId) + " of a pinned key but other bytes");
  }
  AnnouncementDecision decision;
  decision.verdict = AnnouncementVerdict::Trusted;
  decision.key = key;
  decision.signer = parsed->keyId;
  decision.sequence = comment->sequence;
  return decision;
}

}  // namespace logic
