#pragma once
// Starting other programs: WinExec, the shell's "open", and the elevated
// start of a package. Started programs get /dev/null as standard input and
// are never waited for unless asked.
#include <string>
#include <string_view>
#include <vector>

namespace os {

// The folder a bare program name is looked up in first (the launcher's).
void SetApplicationDir(const std::string& dir);
const std::string& ApplicationDir();

// Splits a Windows-style command line into arguments ("quoted parts" keep
// their blanks; the quotes are removed).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// WinExec: starts the command line without waiting. A bare program name is
// looked up in the application folder first, then in PATH; '\' in the
// program's path counts as '/'. The child inherits the current folder.
// Returns false when the program cannot be found or started.
bool WinExec(std::string_view commandLine);

// Collects the programs started here that have ended, waiting up to
// `timeoutMs` for the others; returns how many still run.
size_t CollectStartedPrograms(int timeoutMs);

// Hands a web address to the desktop's opener (xdg-open, or the program the
// VEQ_OPENER environment setting names). Only http:// and https:// addresses
// are passed on; false for anything else.
bool OpenWebAddress(const std::string& address);
bool IsWebAddress(std::string_view address);

}  // namespace os
