// The file checks as the window reports them: a file that cannot be read
// is shown in an error box and counts as empty.
#include "launcher/window/manifests/file_check_reports.h"

#include <optional>

#include "launcher/logic/manifests/file_checks.h"
#include "launcher/window/core/text_services.h"

namespace {
void ShowOpenErrorBox(const std::string& path) { ShowErrorBox("File " + path + " open error"); }
}  // namespace

int32_t GetFileLengthOrReport(const std::string& path) {
  const std::optional<int32_t> length = logic::GetFileLength(os::ToNative(os::AnsiPath(path)));
  if (length) return *length;
  ShowOpenErrorBox(path);
  return 0;
}

int32_t FileChecksum8OrReport(const std::string& path) {
  const std::optional<int32_t> sum = logic::FileChecksum8(os::ToNative(os::AnsiPath(path)));
  if (sum) return *sum;
  ShowOpenErrorBox(path);
  return 0;
}
