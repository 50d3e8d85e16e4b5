// Progress and speed display of downloads. Not built yet: these only note
// that they were asked for.
#include "launcher/core/downloaddemo.h"

void TForm2::ShowDownloadVisuals(bool show) {
  (void)show;
  ReportNotBuilt("ShowDownloadVisuals");
}

void TForm2::UpdateCurrentProgress(int percent) {
  (void)percent;
  ReportNotBuilt("UpdateCurrentProgress");
}

void TForm2::UpdateTotalProgress(int percent) {
  (void)percent;
  ReportNotBuilt("UpdateTotalProgress");
}

void TForm2::UpdatePlayHint() { ReportNotBuilt("UpdatePlayHint"); }
