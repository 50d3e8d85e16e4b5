// A stand-in launcher for the loader's test under wine. Like the launcher it
// takes the single-instance mutex of its folder; then it appends "ran SIZE"
// (the size of its own program file, which tells two copies apart) to
// launcher-ran.txt beside it, and holds the mutex for VEQ_STANDIN_HOLD_MS
// milliseconds (0 when unset) before it ends. With VEQ_STANDIN_HANDOVER set
// and a new launcher in LoadUpdate\, it hands over to the loader as the
// headless launcher does: it gives up its mutex, starts the loader and waits
// for it, so its own program is in use while the loader swaps it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "loader/unit1.h"
#include "platform/os/process_replace.h"
#include "platform/os/single_instance.h"

int main() {
  const std::string dir = os::ExecutableDir();
  os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
  const std::optional<os::NamedMutex> mutex = os::NamedMutex::Create(TForm1::kLauncherMutexName, result, dir);
  if (!mutex) {
    std::fprintf(stderr, "launcher stand-in: the mutex is %s\n",
                 result == os::NamedMutex::Result::AlreadyExists ? "held" : "not to be had");
    return 3;
  }
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::error_code error;
  const auto size = std::filesystem::file_size(std::filesystem::path(std::wstring(self, n)), error);
  FILE* out = std::fopen((dir + "launcher-ran.txt").c_str(), "ab");
  if (out == nullptr) return 4;
  std::fprintf(out, "ran %llu\n", static_cast<unsigned long long>(size));
  std::fclose(out);
  std::error_code missing;
  if (std::getenv("VEQ_STANDIN_HANDOVER") != nullptr &&
      std::filesystem::exists(std::filesystem::path(dir + "LoadUpdate/VEQ_KAJ_Launcher.exe"), missing)) {
    std::string error;
    const std::string loader = dir + "VEQ_Loader.exe";
    os::ReplaceProcess(os::NativePath(loader), {loader}, &error);
    std::fprintf(stderr, "launcher stand-in: %s\n", error.c_str());
    return 5;
  }
  const char* hold = std::getenv("VEQ_STANDIN_HOLD_MS");
  if (hold != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
  return 0;
}
