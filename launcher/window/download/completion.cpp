// The end of one download: the file is checked against its entry on the
// routine's thread; everything else happens on the main thread, in order.
#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/manifests/file_checks.h"
#include "platform/os/atomic_file.h"
#include "platform/rtl/thread.h"

void TForm2::CompleteDownload() {
  bool idleHandedOver = false;
  std::optional<os::AtomicFileWriter> nothingFetched;
  CompleteDownload(idleHandedOver, nothingFetched);
}

void TForm2::CompleteDownload(bool& idleHandedOver, std::optional<os::AtomicFileWriter>& fetched) {
  int32_t index = -1;
  rtl::TThread::Synchronize([this, &index] {
    if (abortDownload || fileIndex < 0 || static_cast<size_t>(fileIndex) >= fileTable.size()) return;
    index = fileIndex;
    const UnicodeString& name = fileTable[static_cast<size_t>(index)].fileName;
    WriteLog(logic::Narrow(u"下载线程完毕 ") + logic::Narrow(name) + " ");
    ConsoleAdd(u"下载线程完毕 " + name);
    UpdateCurrentProgress(0);
  });
  // A transfer that did not bring every byte is never accepted, even when
  // its entry asks for no check or the zeros happen to match the checksum.
  bool verified = false;
  if (index >= 0 && downloadTransferOk) {
    const logic::STRUCT_DOWNLOAD_URL_TABLE& entry = fileTable[static_cast<size_t>(index)];
    verified = fetched ? logic::TableEntryMatchesFile(entry, fetched->TempPath(), downloadedChecksum)
                       : logic::TableEntryMatches(entry, downloadedChecksum);
  }
  // Only now does the file take its name, before the walk can look at it;
  // bytes that do not match go before the next try starts.
  std::string commitError;
  if (verified && fetched && !fetched->Commit(std::nullopt, &commitError)) {
    verified = false;
    rtl::TThread::Synchronize([&commitError] { WriteErrorLog("Download not put in place: " + commitError); });
  }
  fetched.reset();

  rtl::TThread::Synchronize([this, index, verified, &idleHandedOver] {
    // From here the main thread owns the walk: the next routine may start
    // as soon as this returns, so the old one hands its idle flag over here.
    downloadIdle = true;
    idleHandedOver = true;
    if (index < 0 || abortDownload || index != fileIndex) return;
    if (verified) {
      ++fileIndex;
    } else {
      WriteLog(logic::Narrow(u"文件下载检查错误，文件重新下载 ") +
               logic::Narrow(fileTable[static_cast<size_t>(index)].fileName) + " ");
    }
    AfterFileEntry();
  });
}

void TForm2::FinishPackageSteps() {
  ShowDownloadVisuals(false);
  ConsoleAdd(u"下载结束");
  WriteLog(logic::Narrow(u"下载结束"));
}
