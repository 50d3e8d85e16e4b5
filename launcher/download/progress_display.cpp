// Progress and speed display of downloads; it comes with the download
// engine. Headless runs have nothing to show until then.
#include "launcher/core/downloaddemo.h"

void TForm2::ShowDownloadVisuals(bool show) { (void)show; }

void TForm2::UpdateCurrentProgress(int percent) { (void)percent; }

void TForm2::UpdateTotalProgress(int percent) { (void)percent; }

void TForm2::UpdatePlayHint() {}
