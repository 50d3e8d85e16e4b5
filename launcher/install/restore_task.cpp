// The restore command file runner. Not built yet.
#include "launcher/core/downloaddemo.h"

void TForm2::TimerRestoreTaskTimer() { ReportNotBuilt("TimerRestoreTaskTimer"); }
