// The installation functions that package walks call. They come with the
// installation engine; until then a walk that reaches them ends with an
// error, and a headless run ends with status 1.
#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"

namespace {

void InstallationMissing(TForm2& form, const std::string& what) {
  WriteErrorLog(what + ": the installation engine is missing; the package cannot be installed");
  ShowErrorBox("The installation engine is missing; " + what + " cannot run.");
  if (form.options.headless) form.CloseForError();
}

}  // namespace

bool TForm2::RunSelfExtractor(const std::string& package) {
  InstallationMissing(*this, "the package " + package);
  return false;
}

void TForm2::StartRestore(const std::string& commandFileName) {
  InstallationMissing(*this, "the restore " + commandFileName);
}
