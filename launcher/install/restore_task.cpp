// The restore command file runner; it comes with the installation.
#include "launcher/core/downloaddemo.h"

void TForm2::TimerRestoreTaskTimer() {}
