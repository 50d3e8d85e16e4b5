#pragma once
// What an unfinished transfer keeps beside its target so that a later try
// (in this run or the next) fetches only the bytes still missing: the kept
// file under a fixed name, and a small record that says which of its bytes
// are on disk, for which listed file and which version of the server's.
// Safe on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/logic/download/download_values.h"

namespace logic {

// The kept bytes of `target` (a path or a bare name) and their record, both
// dot names beside it with a mark no game file carries.
std::string KeptFilePath(const std::string& target);
std::string KeptRecordPath(const std::string& target);
// A file name (no folder) of a kept file or record: the launcher's own,
// never a game file.
bool IsKeptTransferName(std::string_view fileName);

// Bytes [start, end) of a file.
struct ByteSpan {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const ByteSpan&) const = default;
};

struct ResumeRecord {
  int64_t size = 0;          // the listed size
  std::string checksum;      // the listed 8-bit sum, as the list writes it
  std::string sha256;        // the signed SHA-256, when the job has one
  std::string validator;     // the server's ETag, else its Last-Modified
  std::vector<ByteSpan> have;  // bytes written and flushed, sorted, apart
  bool operator==(const ResumeRecord&) const = default;
};

// The record's text, and the record read back from it; nothing when the
// text is not a whole record (a torn or foreign file) or its spans do not
// fit its size.
std::string FormatResumeRecord(const ResumeRecord& record);
std::optional<ResumeRecord> ParseResumeRecord(std::string_view text);

// `spans` sorted, with overlapping and touching ones joined, empty ones
// dropped.
std::vector<ByteSpan> JoinSpans(std::vector<ByteSpan> spans);
// The bytes of [0, size) that `have` does not cover.
std::vector<ByteSpan> MissingSpans(int64_t size, const std::vector<ByteSpan>& have);

// The parts that fetch what is missing of a file of `size` bytes. With
// nothing kept, the file's usual split into `parts`. Otherwise one part per
// missing span, however many there are: no kept byte is fetched again, and
// the download runs no more than `parts` of them at once.
std::vector<PartRange> PlanMissingParts(int64_t size, const std::vector<ByteSpan>& have, int parts);

// The validator an If-Range can carry: a strong ETag, else Last-Modified;
// empty when the answer has neither (a weak ETag cannot be used).
std::string ChooseValidator(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified);

}  // namespace logic
