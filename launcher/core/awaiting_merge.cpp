// Placeholders for routines being written on other branches; removed as they land.
#include "launcher/core/downloaddemo.h"

void TForm2::LoadApiUrls() { ReportNotBuilt("LoadApiUrls"); }
void TForm2::DownloadVersionData() { ReportNotBuilt("DownloadVersionData"); }
void TForm2::FetchRemoteSwitches() { ReportNotBuilt("FetchRemoteSwitches"); }
void TForm2::TimerWaitMainTainTimer() { ReportNotBuilt("TimerWaitMainTainTimer"); }
void TForm2::OpenFullInstallPage() { ReportNotBuilt("OpenFullInstallPage"); }
bool TForm2::IsServiceError(const UnicodeString& answer) { (void)answer; ReportNotBuilt("IsServiceError"); return false; }
