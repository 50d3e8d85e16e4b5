// Signature files and key lists as a site or a settings file hands them
// over. Invariants: a parsed key list holds one or two keys of distinct ids
// that print back as they were read; a parsed signature has comments
// without line ends within minisign's limits; no signature made of fuzz
// bytes holds under a real key; a parsed trusted comment rebuilds to a
// comment that parses to the same values; no announcement of a next key
// made of fuzz bytes is trusted, and each refusal says why.
#include <string>

#include "launcher/logic/signing/key_rotation.h"
#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/signing/signed_comment.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  std::string error;

  if (const auto keys = logic::ParseKeyList(text, &error)) {
    FUZZ_CHECK(keys->size() == 1 || keys->size() == 2);
    if (keys->size() == 2) FUZZ_CHECK((*keys)[0].keyId != (*keys)[1].keyId);
    for (const logic::PublicKey& key : *keys) {
      const std::string line = logic::PublicKeyLine(key);
      FUZZ_CHECK(line.size() == 56 && text.find(line) != std::string_view::npos);
    }
  }

  static const std::vector<logic::PublicKey> pinned =
      *logic::ParseKeyList("RWTYU5S2rHYjiki+iFqHSsXeXM5pJNrZfyVCNN72MV7L9iyFRQY/Wi8r", nullptr);
  if (const auto signature = logic::ParseSignature(text, &error)) {
    FUZZ_CHECK(size <= logic::kMaxSignatureFileBytes);
    FUZZ_CHECK(signature->trustedComment.size() <= logic::kMaxReadTrustedComment);
    FUZZ_CHECK(signature->trustedComment.find('\n') == std::string::npos);
    FUZZ_CHECK(signature->untrustedComment.find('\n') == std::string::npos);
    FUZZ_CHECK(logic::CheckSignature(pinned, *signature, text) != logic::SignatureCheck::Ok);
  } else {
    FUZZ_CHECK(!error.empty());
  }

  // The first half as the announcement, the rest as its signature.
  const logic::AnnouncementDecision announced =
      logic::JudgeKeyAnnouncement(pinned, text.substr(0, size / 2), text.substr(size / 2));
  FUZZ_CHECK(announced.verdict != logic::AnnouncementVerdict::Trusted);
  FUZZ_CHECK(!announced.key && !announced.reason.empty());

  if (const auto comment = logic::ParseSignedComment(text, &error)) {
    const std::optional<std::string> rebuilt = logic::BuildSignedComment(*comment, &error);
    if (rebuilt) {
      const auto again = logic::ParseSignedComment(*rebuilt, &error);
      FUZZ_CHECK(again.has_value());
      FUZZ_CHECK(again->file == comment->file && again->sequence == comment->sequence &&
                 again->expires == comment->expires && again->fullListSha256 == comment->fullListSha256 &&
                 again->updateListSha256 == comment->updateListSha256);
    } else {
      FUZZ_CHECK(size > logic::kMaxTrustedComment - 100);
    }
  }
  return 0;
}
