// The questions asked before an update is planned, replaceable by tests.
#include "launcher/window/manifests/planning_queries.h"

#include <utility>

#include "platform/os/disk_space.h"
#include "platform/os/processes.h"

namespace {

// The static is built on first use, so a query may be set even during static initialization. It
// starts empty, which selects the real disk question.
FreeDiskQuery& FreeDiskSlot() {
  static FreeDiskQuery query;
  return query;
}

ProcessQuery& ProcessSlot() {
  static ProcessQuery query;
  return query;
}

}  // namespace

// Replaces the query for the whole process until the next call; there is no lock.
void SetFreeDiskQuery(FreeDiskQuery query) { FreeDiskSlot() = std::move(query); }
void SetProcessQuery(ProcessQuery query) { ProcessSlot() = std::move(query); }

int64_t QueryFreeDiskBytes(const std::string& folder) {
  return FreeDiskSlot() ? FreeDiskSlot()(folder) : os::GetFreeDiskBytes(os::AnsiPath(folder));
}

bool QueryProcessRunning(const std::string& exeName) {
  // An empty std::function tests false; calling it would throw, hence the test first.
  return ProcessSlot() ? ProcessSlot()(exeName) : os::IsProcessRunning(exeName);
}
