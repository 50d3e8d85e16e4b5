// The launcher and the loader are Windows GUI programs, so a start from the
// desktop opens no console window beside theirs. Started from a console
// without redirection, they have no standard handles: they write to that
// console instead. Handles a starter gave them (a pipe, a file) are kept.
// The build links this file into those programs directly, so that it runs
// before main.
#include <windows.h>

#include <cstdio>

namespace {

bool Usable(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool AttachToTheStartersConsole() {
  const bool out = Usable(STD_OUTPUT_HANDLE), err = Usable(STD_ERROR_HANDLE);
  if (out && err) return false;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
  return true;
}

[[maybe_unused]] const bool attached = AttachToTheStartersConsole();

}  // namespace
