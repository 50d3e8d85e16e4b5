/*
 * Writes and reads the text of a signature's trusted comment, with SignedComment as the form
 * between the two. BuildSignedComment checks names, versions and digests before it appends them
 * and measures the finished text at the end. ParseSignedComment walks the blank-separated fields,
 * demands the mark first and takes the others in any order. Both return nothing on failure, and a
 * null error pointer merely drops the reason. Digests are lowered both ways, so later comparisons
 * can be plain string comparisons.
 */
#include "launcher/logic/signing/signed_comment.h"

#include <algorithm>
#include <cctype>

#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/signing/sha256.h"

namespace logic {
namespace {

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A decimal number without sign or leading zeros, at most `digits` long.
std::optional<uint64_t> Decimal(std::string_view text, size_t digits) {
  // The callers pass at most 18 digits, and 999999999999999999 fits both uint64_t and int64_t, so
  // the loop cannot overflow. "0" is taken, "07" is not.
  if (text.empty() || text.size() > digits || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

bool FileNameFits(std::string_view file) {
  return !file.empty() && file.size() <= 255 &&
         std::none_of(file.begin(), file.end(), [](char c) {
           // Where char is signed, bytes above 0x7f are negative and would count as blanks without
           // the cast; with it, UTF-8 names pass.
           return static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) == 0x7f;
         });
}

}  // namespace

std::optional<std::string> SignedComment::FullListSha256() const {
  if (fullListSha256.empty()) return std::nullopt;
  return fullListSha256;
}

// Returns the first match; ParseSignedComment also uses it to notice an update named twice.
std::optional<std::string> SignedComment::UpdateListSha256(int32_t version) const {
  for (const auto& [code, sha] : updateListSha256) {
    if (code == version) return sha;
  }
  return std::nullopt;
}

std::optional<std::string> BuildSignedComment(const SignedComment& comment, std::string* error) {
  if (!FileNameFits(comment.file)) {
    SetError(error, "the signed file's name must be 1 to 255 characters without blanks: " + comment.file);
    return std::nullopt;
  }
  std::string text(kSignedCommentMark);
  text += " file=" + comment.file + " seq=" + std::to_string(comment.sequence);
  if (comment.expires) {
    if (*comment.expires < 0) {
      SetError(error, "an expiry time before 1970");
      return std::nullopt;
    }
    text += " expires=" + std::to_string(*comment.expires);
  }
  if (!comment.fullListSha256.empty()) {
    if (!IsSha256Hex(comment.fullListSha256)) {
      SetError(error, "the full list's SHA-256 is not 64 hex digits");
      return std::nullopt;
    }
    text += " full=" + Lower(comment.fullListSha256);
  }
  for (const auto& [version, sha] : comment.updateListSha256) {
    if (version <= 0 || !IsSha256Hex(sha)) {
      SetError(error, "the update " + std::to_string(version) + " needs a version above 0 and 64 hex digits");
      return std::nullopt;
    }
    // The count includes the entry itself, hence more than 1. The copy v is there because a lambda
    // cannot capture a structured binding before C++20.
    if (std::count_if(comment.updateListSha256.begin(), comment.updateListSha256.end(),
                      [v = version](const auto& other) { return other.first == v; }) > 1) {
      SetError(error, "the update " + std::to_string(version) + " is named twice");
      return std::nullopt;
    }
    text += " update=" + std::to_string(version) + ":" + Lower(sha);
  }
  // Measured against the smaller writing limit, not the reading limit that ParseSignedComment
  // applies.
  if (text.size() > kMaxTrustedComment) {
    // The estimate keeps 100 bytes for the other fields and takes 80 per update: " update=" is 8,
    // a seven-digit version 7, the colon 1 and the digest 64. With a limit of 4000 that gives 3900
    // / 80 = 48.
    SetError(error, "the trusted comment would be " + std::to_string(text.size()) + " bytes, more than the " +
                        std::to_string(kMaxTrustedComment) + " that minisign carries (about " +
                        std::to_string((kMaxTrustedComment - 100) / 80) +
                        " update lists; retire old update lines into a new full package)");
    return std::nullopt;
  }
  return text;
}

std::optional<SignedComment> ParseSignedComment(std::string_view text, std::string* error) {
  if (text.size() > kMaxReadTrustedComment) {
    SetError(error, "the trusted comment is too long");
    return std::nullopt;
  }
  SignedComment comment;
  bool sawMark = false, sawFile = false, sawSequence = false;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    // The last field has no blank after it; find then gives npos, which min turns into the text's
    // length. In "veq1 seq=7" the fields end at 4 and 10.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view field = text.substr(at, end - at);
    at = end;
    if (!sawMark) {
      if (field != kSignedCommentMark) {
        SetError(error, "the trusted comment does not begin with \"veq1\"");
        return std::nullopt;
      }
      sawMark = true;
      continue;
    }
    // Splits at the first '=', so a file path may hold further ones.
    const size_t equals = field.find('=');
    if (equals == std::string_view::npos) {
      SetError(error, "the field \"" + std::string(field.substr(0, 64)) + "\" has no '='");
      return std::nullopt;
    }
    const std::string_view name = field.substr(0, equals);
    const std::string_view value = field.substr(equals + 1);
    // Returns nullopt, so a branch can report the fault and leave in one statement. The name is
    // cut to 64 bytes to keep the log line short.
    const auto refuse = [&](const std::string& what) {
      SetError(error, "the field " + std::string(name.substr(0, 64)) + ": " + what);
      return std::nullopt;
    };
    if (name == "file") {
      if (sawFile) return refuse("given twice");
      if (!FileNameFits(value)) return refuse("not a file name");
      comment.file = std::string(value);
      sawFile = true;
    } else if (name == "seq") {
      const std::optional<uint64_t> sequence = Decimal(value, 18);
      // Needs a flag of its own, since 0 is a valid sequence number and cannot mean "not given".
      // For expires and full the empty value serves as that flag.
      if (sawSequence) return refuse("given twice");
      if (!sequence) return refuse("not a number");
      comment.sequence = *sequence;
      sawSequence = true;
    } else if (name == "expires") {
      const std::optional<uint64_t> expires = Decimal(value, 18);
      if (comment.expires) return refuse("given twice");
      if (!expires) return refuse("not a number");
      comment.expires = static_cast<int64_t>(*expires);
    } else if (name == "full") {
      if (!comment.fullListSha256.empty()) return refuse("given twice");
      if (!IsSha256Hex(value)) return refuse("not 64 hex digits");
      comment.fullListSha256 = Lower(value);
    } else if (name == "update") {
      const size_t colon = value.find(':');
      const std::optional<uint64_t> version =
          colon == std::string_view::npos ? std::nullopt : Decimal(value.substr(0, colon), 10);
      // Without a colon the version is empty and the test stops before substr is reached. Ten
      // digits can exceed int32_t, so the range is checked before the cast: 2147483647 passes,
      // 2147483648 is refused.
      if (!version || *version == 0 || *version > INT32_MAX || !IsSha256Hex(value.substr(colon + 1)))
        return refuse("not VERSION:SHA256");
      const auto code = static_cast<int32_t>(*version);
      if (comment.UpdateListSha256(code)) return refuse("names the update " + std::to_string(code) + " twice");
      comment.updateListSha256.emplace_back(code, Lower(value.substr(colon + 1)));
    } else {
      return refuse("unknown");
    }
  }
  // Reached without the mark when the text is empty or holds blanks alone.
  if (!sawMark) {
    SetError(error, "the trusted comment is empty");
    return std::nullopt;
  }
  if (!sawFile || !sawSequence) {
    SetError(error, "the trusted comment lacks file= or seq=");
    return std::nullopt;
  }
  return comment;
}

}  // namespace logic
