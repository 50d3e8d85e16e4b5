// The window's file lists: loading a list into the file table and deleting
// what a finished installation leaves behind.
#include <optional>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/launcher_update.h"
#include "launcher/window/manifests/path_refusals.h"
#include "platform/os/text_file.h"

bool TForm2::LoadFileList(const std::string& fileName) {
  const std::string path = exeDirA + fileName;
  std::vector<logic::FileListFields> entries;
  int32_t count = 0;
  const logic::FileListResult result = logic::ReadFileListFile(os::ToNative(os::AnsiPath(path)), entries, count);
  if (result == logic::FileListResult::CannotOpen) return false;
  walk.fileListPath = path;
  if (result == logic::FileListResult::BadCount) return false;
  if (result == logic::FileListResult::MissingLines) {
    WriteErrorLog(fileName + ": the list ends before its " + std::to_string(count) + " entries");
    return false;
  }

  ConsoleAdd(u"完整下载总共需要下载文件数 " + rtl::Utf8ToUtf16(std::to_string(count)) + u" ");
  for (size_t i = 0; i < entries.size(); ++i) {
    const logic::FileListFields& fields = entries[i];
    ConsoleAdd(u"编号: " + rtl::Utf8ToUtf16(std::to_string(i)) + u" (" + logic::Widen(fields.fileName) +
               u") (" + logic::Widen(fields.url) + u") (" + logic::Widen(fields.size) + u") (" +
               logic::Widen(fields.checksum) + u") ");
  }
  logic::FileTable table = logic::BuildFileTable(entries, os::AnsiPath(exeDirA));
  for (const logic::PathRefusal& refusal : table.refusals) ReportPathRefusal(refusal);
  WriteErrorLogLines(table.notes);
  walk.fileTable = std::move(table.entries);
  walk.totalBytes = table.totalBytes;
  return true;
}

void TForm2::DeleteDownloadedFiles() {
  os::RemoveFile(os::AnsiPath(walk.fileListPath));
  // A new launcher stays, until the loader has copied it into place, only
  // when the update says it carries one: whatever else left a copy there (a
  // list entry, a restore record) would make the loader install it.
  if (!launcherReplaceNeeded) {
    const std::string copy = exeDirA + "LoadUpdate/VEQ_KAJ_Launcher.exe";
    if (os::File::Open(os::AnsiPath(copy), "rb")) {
      WriteErrorLog("LoadUpdate\\VEQ_KAJ_Launcher.exe removed: the update does not carry a new launcher");
      os::RemoveFile(os::AnsiPath(copy));
    }
  }
  for (const logic::STRUCT_DOWNLOAD_URL_TABLE& entry : walk.fileTable) {
    if (logic::IsCommandName(entry.fileName)) continue;
    if (logic::IsLauncherUpdateCopy(logic::Narrow(entry.fileName))) continue;
    if (const std::optional<std::string> path =
            ResolveInsideOrRefuse(os::AnsiPath(exeDirA), logic::Narrow(entry.fileName), "delete"))
      os::RemoveFile(os::AnsiPath(*path));
  }
}
