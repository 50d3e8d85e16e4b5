// Placeholders for routines being written on other branches; removed as they land.
#include "launcher/core/downloaddemo.h"

void TForm2::LoadApiUrls() { ReportNotBuilt("LoadApiUrls"); }
void TForm2::DownloadVersionData() { ReportNotBuilt("DownloadVersionData"); }
void TForm2::FetchRemoteSwitches() { ReportNotBuilt("FetchRemoteSwitches"); }
void TForm2::TimerWaitMainTainTimer() { ReportNotBuilt("TimerWaitMainTainTimer"); }
void TForm2::OpenFullInstallPage() { ReportNotBuilt("OpenFullInstallPage"); }
bool TForm2::IsServiceError(const UnicodeString& answer) { (void)answer; ReportNotBuilt("IsServiceError"); return false; }
void TForm2::LoadVersionInfo() { ReportNotBuilt("LoadVersionInfo"); }
int32_t TForm2::ReadLocalVersion() { ReportNotBuilt("ReadLocalVersion"); return -1; }
void TForm2::WriteLocalVersion(int32_t code) { (void)code; ReportNotBuilt("WriteLocalVersion"); }
int32_t TForm2::PlanUpdate() { ReportNotBuilt("PlanUpdate"); return -1; }
bool TForm2::IsGameClientRunning() { ReportNotBuilt("IsGameClientRunning"); return false; }
void TForm2::SetVersionLabel(const UnicodeString& text) { (void)text; ReportNotBuilt("SetVersionLabel"); }
bool TForm2::LoadFileList(const std::string& fileName) { (void)fileName; ReportNotBuilt("LoadFileList"); return false; }
void TForm2::DeleteDownloadedFiles() { ReportNotBuilt("DeleteDownloadedFiles"); }
bool TForm2::VerifyTableEntry(int32_t index) { (void)index; ReportNotBuilt("VerifyTableEntry"); return false; }
