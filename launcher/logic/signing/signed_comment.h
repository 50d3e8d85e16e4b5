#pragma once
// What the site's signatures say in their trusted comments: blank-separated
// fields after the mark "veq1",
//   veq1 file=PATH seq=N [expires=T] [full=SHA256] [update=VERSION:SHA256]...
// file: the site path the signature belongs to (so a signed file cannot
//   stand in for another signed file);
// seq: the publication's sequence number, which only grows;
// expires: Unix seconds after which the version info is stale;
// full, update: the SHA-256 of the full file list and of each update's file
//   list that the version info names, by the update's version code.
// The version info's signature carries them all; the lists' and answers'
// signatures carry file and seq.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace logic {

inline constexpr std::string_view kSignedCommentMark = "veq1";

struct SignedComment {
  std::string file;
  uint64_t sequence = 0;
  std::optional<int64_t> expires;
  std::string fullListSha256;  // lower-case hex, empty when not given
  std::vector<std::pair<int32_t, std::string>> updateListSha256;  // version code, hex

  // The SHA-256 named for the full list or the update `version`, or nothing.
  std::optional<std::string> FullListSha256() const;
  std::optional<std::string> UpdateListSha256(int32_t version) const;
};

// The comment's text; nothing (and the reason) when a field cannot be
// written or the text would be longer than kMaxTrustedComment.
std::optional<std::string> BuildSignedComment(const SignedComment& comment, std::string* error);

// Reads a comment that BuildSignedComment wrote. Unknown fields are refused,
// as are repeated ones (but for update), a missing file or seq, and digests
// that are not 64 hex digits.
std::optional<SignedComment> ParseSignedComment(std::string_view text, std::string* error);

}  // namespace logic
