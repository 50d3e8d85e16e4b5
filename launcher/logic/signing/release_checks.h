#pragma once
// The decisions a launcher with a pinned key takes on a verified signature's
// trusted comment, as plain functions of plain values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/logic/signing/signed_comment.h"

namespace logic {

// How far the player's clock may be behind the publisher's before a version
// info counts as expired.
inline constexpr int64_t kClockAllowanceSeconds = 600;

enum class ReleaseVerdict {
  Accept,
  WrongFile,  // signed for another file of the site
  Rollback,   // an older publication than one already accepted
  Freeze,     // expired, or no expiry at all
};

struct ReleaseDecision {
  ReleaseVerdict verdict = ReleaseVerdict::Accept;
  std::string reason;  // for the log, empty on Accept
};

// The version info signed with `comment`, fetched as `file`, given the last
// sequence number accepted (none before the first signed answer) and the
// time now in Unix seconds. The same sequence number again is accepted: a
// launcher reads the version info more than once.
ReleaseDecision JudgeVersionInfo(const SignedComment& comment, std::string_view file,
                                 std::optional<uint64_t> lastAccepted, int64_t now,
                                 int64_t allowance = kClockAllowanceSeconds);

// A signed answer other than the version info (the switch list, the server
// list) signed with `comment`, given the last sequence number accepted for
// that answer: an older one is a rollback, the same one or a newer one is
// accepted.
ReleaseDecision JudgeAnswerSequence(const SignedComment& comment, std::string_view what,
                                    std::optional<uint64_t> lastAccepted);

enum class ListVerdict {
  Accept,
  NotNamed,  // the version info names no SHA-256 for this list
  Mix,       // the list is not the one the version info names
};

struct ListDecision {
  ListVerdict verdict = ListVerdict::Accept;
  std::string reason;
};

// A file list for the full package (`update` empty) or the update of that
// version code, whose bytes have `sha256` (hex), against the accepted
// version info's comment.
ListDecision JudgeFileList(const SignedComment& versionInfo, std::optional<int32_t> update, std::string_view sha256);

}  // namespace logic
