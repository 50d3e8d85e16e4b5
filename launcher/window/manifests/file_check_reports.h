#pragma once
// The file checks as the window reports them.
#ifdef VEQ_LOGIC_LIBRARY
#error "A window file's header: the launcher's logic reports through return values."
#endif
#include <cstdint>
#include <string>

// GetFileLength, with the error box "File %s open error" and 0 for a file
// that cannot be opened. Main thread only, because of the box.
int32_t GetFileLengthOrReport(const std::string& path);
// FileChecksum8, with GetFileLengthOrReport's box and 0 for a missing file.
int32_t FileChecksum8OrReport(const std::string& path);
