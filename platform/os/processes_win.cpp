/*
 * Answers the process queries by walking a system snapshot for names and by opening a process
 * handle for ids, keeping no state between calls.
 */
#include "platform/os/processes.h"

#include "platform/os/unique_handle_win.h"
#include "platform/os/wide_win.h"

#include <tlhelp32.h>

namespace os {

// The snapshot names each process by its program's file name, which is what
// the design's search compares.
std::optional<int> FindProcessByName(const std::string& exeName) {
  const win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set first.
  entry.dwSize = sizeof entry;
  std::optional<int> found;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more && !found;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    // The snapshot holds no kernel name or arguments, so both go in empty.
    if (ProcessNameMatches(exeName, std::string(), win::Narrow(entry.szExeFile), std::string())) {
      found = static_cast<int>(entry.th32ProcessID);
    }
  }
  return found;
}

bool IsProcessRunning(const std::string& exeName) { return FindProcessByName(exeName).has_value(); }

bool IsProcessAlive(int pid) {
  const win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // An ended process can still be opened while someone holds a handle to it, so opening proves
  // nothing; the zero wait times out only while it runs.
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace os
