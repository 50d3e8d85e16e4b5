#include "platform/os/processes.h"

#include "platform/os/wide_win.h"

#include <tlhelp32.h>

namespace os {

// The snapshot names each process by its program's file name, which is what
// the design's search compares.
std::optional<int> FindProcessByName(const std::string& exeName) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::optional<int> found;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found; more = ::Process32NextW(snapshot, &entry)) {
    if (ProcessNameMatches(exeName, std::string(), win::Narrow(entry.szExeFile), std::string())) {
      found = static_cast<int>(entry.th32ProcessID);
    }
  }
  ::CloseHandle(snapshot);
  return found;
}

bool IsProcessRunning(const std::string& exeName) { return FindProcessByName(exeName).has_value(); }

bool IsProcessAlive(int pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

}  // namespace os
