// The safe file writer's reports: error boxes for the player, and a line on
// standard error and in ComboError.log when a finished file cannot be put in
// place.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/window/core/text_services.h"
#include "launcher/window/install/safe_write_reports.h"

namespace {

// Picks the second box's text for a failed create. Error numbers outside the four cases share the
// unknown-error text, so an unlisted one such as ENOSPC is explained only by the strerror text in
// the first box.
UnicodeString OpenErrorText(int error) {
  switch (error) {
    case ENOENT:
      return u"错误：文件或路径不存在\n";
    case EACCES:
      return u"错误：权限不足，无法打开文件\n";
    case ENOMEM:
      return u"错误：内存不足，无法分配文件句柄\n";
    case EROFS:
      return u"错误：目标文件系统为只读\n";
    default:
      return u"未知错误";
  }
}

}  // namespace

// Shows the path with the system's wording first, then the text chosen by number. `error` is a
// copy of the number, so a change to errno while the first box is open cannot alter the second.
void ShowTargetCreateError(const std::string& target, int error) {
  ShowErrorBox("TargetFile " + target + " create error " + std::strerror(error) + " ");
  ShowErrorBox(logic::Narrow(OpenErrorText(error)));
}

int32_t SafeWriteFile(const os::AnsiPath& source, int32_t offset, int32_t size, const os::AnsiPath& target,
                      os::FolderFlushes* folders) {
  return ReportSafeWrite(logic::CopyRangeToFile(source, offset, size, target, folders), target.text());
}

int32_t ReportSafeWrite(const logic::SafeWriteOutcome& outcome, const std::string& target) {
  switch (outcome.failure) {
    case logic::SafeWriteFailure::None:
      return 0;
    // These two show no box and write no line; the caller learns of them only through -2.
    case logic::SafeWriteFailure::SourceOpen:
    case logic::SafeWriteFailure::Buffer:
      break;
    case logic::SafeWriteFailure::CreateFolder:
      ShowErrorBox("Create folder error! " + outcome.folder);
      break;
    case logic::SafeWriteFailure::CreateTemp:
      ShowTargetCreateError(target, outcome.error);
      break;
    case logic::SafeWriteFailure::Copy:
      ShowErrorBox("Disk IO error");
      break;
    // One string serves both outputs. It names the temporary file as well as the target, because
    // the finished data was written under the temporary name.
    case logic::SafeWriteFailure::Commit: {
      const std::string message = logic::Narrow(u"无法将临时文件 ") + outcome.tempPath + logic::Narrow(u" 重命名为 ") +
                                  target + ": " + std::strerror(outcome.error) + "\n";
      std::fputs(message.c_str(), stderr);
      WriteErrorLog(message);
      break;
    }
  }
  // Every case but None breaks out to here, so the caller cannot tell the failures apart.
  return -2;
}
