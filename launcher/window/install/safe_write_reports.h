#pragma once
// The safe writer as the restore calls it, with its reports for the player.
#include <cstdint>
#include <string>

#include "launcher/logic/install/safe_write.h"

// 0 for success, -2 for any failure. The failure is reported with its error
// box, or for a failed commit with a line on standard error and in
// ComboError.log. Main thread only, because of the boxes.
// With `folders` the flush of the target's folder is left to it.
int32_t SafeWriteFile(const os::AnsiPath& source, int32_t offset, int32_t size, const os::AnsiPath& target,
                      os::FolderFlushes* folders = nullptr);

// The same reports for a copy made elsewhere (on another thread); 0 or -2.
int32_t ReportSafeWrite(const logic::SafeWriteOutcome& outcome, const std::string& target);

// The two boxes for a game file that cannot be created beside `target`:
// "TargetFile %s create error %s " and the one the error number chooses.
// The download routine shows them too, for a folder that takes no file.
void ShowTargetCreateError(const std::string& target, int error);
