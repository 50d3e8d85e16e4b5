// The package step driver walks the file table: downloads, verification and
// the command entries. It comes with the download engine; until then a walk
// cannot start, and the launcher says so and stops instead of waiting forever.
#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"

void TForm2::StartPackageSteps() {
  ShowErrorBox("The download engine is not built yet; the update cannot be installed.");
  CloseForError();
}

void TForm2::TimerDownLoadDelayTimer() {
  // Nothing is ever scheduled while the step driver is missing.
}
