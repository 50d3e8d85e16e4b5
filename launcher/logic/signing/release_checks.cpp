/*
 * Turns the fields of a parsed signed comment into a verdict and a sentence for the log. The
 * functions compare plain values and return at the first mismatch; a default-constructed decision
 * means Accept. Nothing is stored here, so the caller has to keep the last accepted sequence
 * number and hand it in again.
 */
#include "launcher/logic/signing/release_checks.h"

#include <algorithm>
#include <cctype>

namespace logic {

ReleaseDecision JudgeVersionInfo(const SignedComment& comment, std::string_view file,
                                 std::optional<uint64_t> lastAccepted, int64_t now, int64_t allowance) {
  if (comment.file != file)
    return {ReleaseVerdict::WrongFile, "the signature belongs to " + comment.file + ", not to " + std::string(file)};
  // With no number accepted yet there is nothing to compare, so any sequence passes.
  if (lastAccepted && comment.sequence < *lastAccepted)
    return {ReleaseVerdict::Rollback, "the version info has sequence number " + std::to_string(comment.sequence) +
                                          ", older than " + std::to_string(*lastAccepted) +
                                          " already accepted (rollback refused)"};
  if (!comment.expires)
    return {ReleaseVerdict::Freeze, "the version info carries no expiry time (refused as a freeze)"};
  // With now = 10000 and an allowance of 600 the bound is 9400: an expiry of 9400 still passes,
  // 9399 is refused. A negative allowance counts as 0.
  if (*comment.expires < now - std::max<int64_t>(allowance, 0))
    return {ReleaseVerdict::Freeze, "the version info expired at " + std::to_string(*comment.expires) +
                                        " (Unix time), it is now " + std::to_string(now) + " (refused as a freeze)"};
  return {};
}

ReleaseDecision JudgeAnswerSequence(const SignedComment& comment, std::string_view what,
                                    std::optional<uint64_t> lastAccepted) {
  if (lastAccepted && comment.sequence < *lastAccepted)
    return {ReleaseVerdict::Rollback, std::string(what) + " has sequence number " + std::to_string(comment.sequence) +
                                          ", older than " + std::to_string(*lastAccepted) +
                                          " already accepted (rollback refused)"};
  return {};
}

ListDecision JudgeFileList(const SignedComment& versionInfo, std::optional<int32_t> update, std::string_view sha256) {
  const std::string which = update ? "the file list of update " + std::to_string(*update) : "the full file list";
  const std::optional<std::string> named =
      update ? versionInfo.UpdateListSha256(*update) : versionInfo.FullListSha256();
  // A list without a named digest is refused, not passed unchecked.
  if (!named) return {ListVerdict::NotNamed, "the signed version info names no SHA-256 for " + which};
  std::string lower(sha256);
  // ParseSignedComment stores digests in lower case, so upper-case hex of the same bytes would
  // otherwise end as Mix.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != *named)
    return {ListVerdict::Mix, which + " has SHA-256 " + lower + ", the signed version info names " + *named +
                                  " (a list of another release)"};
  return {};
}

}  // namespace logic
