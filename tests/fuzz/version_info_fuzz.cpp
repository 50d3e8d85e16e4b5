// VEQ_VersionInfo.txt as the service hands it over, then the update decision
// on it for a spread of installations, free spaces and running clients.
// Invariants: the update count never exceeds the records, the records are
// sorted by version with equal versions in file order, no URL is longer than
// 1023 characters, and a plan only ever names one of the records it may
// examine (AddressSanitizer sees any read past the list).
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "launcher/logic/manifests/update_planning.h"
#include "launcher/logic/manifests/version_info.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kLongestUrl = 1023;

// The explicit length 3 keeps the NUL in the set of characters searched for; without it the
// literal would end there and only CR and LF would be found.
bool NoLineEnd(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// Besides the order, this proves that the indexes are a permutation of 0 to size - 1: there are as
// many records as slots in seen, each index must lie in range, and none may come twice.
void CheckRecords(const logic::VersionInfo& info) {
  FUZZ_CHECK(info.updateCount <= static_cast<int32_t>(info.versionList.size()));
  FUZZ_CHECK(info.fullFileListUrl.size() <= kLongestUrl && NoLineEnd(info.fullFileListUrl));
  FUZZ_CHECK(info.promoImageUrl.size() <= kLongestUrl && NoLineEnd(info.promoImageUrl));
  std::vector<bool> seen(info.versionList.size(), false);
  for (size_t i = 0; i < info.versionList.size(); ++i) {
    const logic::STRUCT_VERSION_DATA& record = info.versionList[i];
    FUZZ_CHECK(record.fileListUrl.size() <= kLongestUrl && NoLineEnd(record.fileListUrl));
    FUZZ_CHECK(record.index >= 0 && static_cast<size_t>(record.index) < seen.size());
    FUZZ_CHECK(!seen[static_cast<size_t>(record.index)]);
    seen[static_cast<size_t>(record.index)] = true;
    if (i > 0) {
      const logic::STRUCT_VERSION_DATA& before = info.versionList[i - 1];
      // Strictly ascending by version, then by index. Versions 5, 3, 5 at indexes 0, 1, 2 must
      // arrive as 3 (1), 5 (0), 5 (2); the two fives may not change places.
      FUZZ_CHECK(before.version < record.version || (before.version == record.version && before.index < record.index));
    }
  }
}

// Works out independently which records count and whether one is newer, then holds each kind of
// plan to the conditions that allow it.
void CheckPlan(const logic::VersionInfo& info, int32_t installed, int64_t freeBytes, bool running) {
  const logic::UpdatePlan plan = logic::PlanUpdateFrom(&info, installed, freeBytes, running);
  // A count of zero or less examines nothing; it is tested before the cast, which would turn a
  // negative count into a huge size. A count of 2 with five records examines the first two.
  const size_t examined =
      info.updateCount <= 0 ? 0 : std::min(static_cast<size_t>(info.updateCount), info.versionList.size());
  const bool anyNewer = std::any_of(info.versionList.begin(), info.versionList.begin() + static_cast<long>(examined),
                                    [&](const logic::STRUCT_VERSION_DATA& r) { return r.version > installed; });
  switch (plan.kind) {
    case logic::PlanKind::NoInfo:
      fuzz::Fail("a plan without version info from a version info", __FILE__, __LINE__);
    case logic::PlanKind::Ready:
      FUZZ_CHECK(installed > 0 && !anyNewer);
      break;
    case logic::PlanKind::FullInstall:
      FUZZ_CHECK(installed <= 0 && !running && freeBytes >= info.fullInstallBytes);
      break;
    case logic::PlanKind::NextUpdate: {
      FUZZ_CHECK(installed > 0 && !running && plan.update.has_value());
      FUZZ_CHECK(plan.update->version > installed && freeBytes >= plan.update->requiredBytes);
      // The oldest newer record among those examined, never one beyond them.
      const auto first = std::find_if(info.versionList.begin(), info.versionList.begin() + static_cast<long>(examined),
                                      [&](const logic::STRUCT_VERSION_DATA& r) { return r.version > installed; });
      // Must stand before first is used, since the end of the examined range is no record to read
      // from.
      FUZZ_CHECK(first != info.versionList.begin() + static_cast<long>(examined));
      // The index tells apart two records of the same version, so the plan must take the earlier
      // of them in the file.
      FUZZ_CHECK(first->index == plan.update->index && first->fileListUrl == plan.update->fileListUrl);
      break;
    }
    case logic::PlanKind::RefusedForDisk:
    case logic::PlanKind::RefusedForRunningClient:
      FUZZ_CHECK(!plan.refusalText.empty());
      // A running client outranks a full disk: when both would refuse, the refusal must name the
      // client.
      FUZZ_CHECK((plan.kind == logic::PlanKind::RefusedForRunningClient) == running);
      // A refusal needs something to refuse: a full install, or a newer record among those
      // examined.
      FUZZ_CHECK(installed <= 0 || anyNewer);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("VEQ_VersionInfo.txt", fuzz::AsText(data, size));
  std::vector<std::string> notes;
  const std::optional<logic::VersionInfo> info = logic::ReadVersionInfoFile(os::NativePath(path), &notes);
  // Whatever bytes the file holds, an empty file included, reading it must still give a version
  // info.
  FUZZ_CHECK(info.has_value());
  CheckRecords(*info);

  std::vector<int32_t> installs = {-1, 0, 1, info->fullVersion, std::numeric_limits<int32_t>::max()};
  for (const logic::STRUCT_VERSION_DATA& record : info->versionList) {
    // The list starts with five entries and grows by two per record, so it goes 5, 7, 9, 11, 13
    // and takes in four records at most.
    if (installs.size() >= 12) break;
    installs.push_back(record.version);
    // One below a version makes that record just newer than the installation; the lowest int32_t
    // stays as it is, because subtracting from it would overflow.
    installs.push_back(record.version - (record.version > std::numeric_limits<int32_t>::min() ? 1 : 0));
  }
  const std::array<int64_t, 3> frees = {-1, 1 << 20, std::numeric_limits<int64_t>::max()};
  for (int32_t installed : installs) {
    for (int64_t freeBytes : frees) {
      CheckPlan(*info, installed, freeBytes, false);
    }
    // No free space together with a running client puts both grounds for refusal in play at once.
    CheckPlan(*info, installed, 0, true);
  }
  return 0;
}
