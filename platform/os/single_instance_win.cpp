#include "platform/os/single_instance.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/os/handles_win.h"
#include "platform/os/lock_names.h"
#include "platform/os/unique_handle_win.h"
#include "platform/os/wide_win.h"

namespace os {
namespace {

std::mutex gHeldMutex;
// The mutexes this process holds; given up together before it hands over.
std::vector<win::UniqueHandle> gHeld;

// A short, stable tag of a folder's real path (FNV-1a, 64 bits, in hex);
// Windows names are the same folder in any case, so the tag ignores it.
std::string FolderTag(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::path(win::Widen(folder)), ec);
  std::wstring key = ec ? win::Widen(folder) : real.native();
  std::replace(key.begin(), key.end(), L'/', L'\\');
  while (key.size() > 3 && key.back() == L'\\') key.pop_back();
  ::CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
  return PathTag(win::Narrow(key));
}

}  // namespace

// The mutex's name in the session's namespace ("Local\"), the design's name
// made one safe name, and the folder's tag.
std::string NamedMutex::LockPath(const UnicodeString& name, const std::string& scopeFolder) {
  std::string file = SafeLockName(rtl::Utf16ToUtf8(name));
  if (!scopeFolder.empty()) file += "-" + FolderTag(scopeFolder);
  return "Local\\" + file;
}

std::optional<NamedMutex> NamedMutex::Create(const UnicodeString& name, Result& result,
                                             const std::string& scopeFolder) {
  win::UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, win::Widen(LockPath(name, scopeFolder)).c_str()));
  if (!mutex) {
    result = ::GetLastError() == ERROR_ACCESS_DENIED ? Result::AlreadyExists : Result::Failed;
    return std::nullopt;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    result = Result::AlreadyExists;
    return std::nullopt;
  }
  const auto held = reinterpret_cast<std::intptr_t>(mutex.get());
  {
    std::lock_guard lock(gHeldMutex);
    gHeld.push_back(std::move(mutex));
  }
  result = Result::Created;
  return NamedMutex(held);
}

// An abandoned mutex counts as free: its holder ended without letting go.
bool NamedMutex::WaitUntilFree(const UnicodeString& name, int timeoutMs, const std::string& scopeFolder) {
  const win::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, win::Widen(LockPath(name, scopeFolder)).c_str()));
  if (!mutex) return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // nobody has it open
  const DWORD waited = ::WaitForSingleObject(mutex.get(), static_cast<DWORD>(timeoutMs < 0 ? 0 : timeoutMs));
  const bool free = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  if (free) ::ReleaseMutex(mutex.get());
  return free;
}

namespace {

void Close(std::intptr_t handle) {
  if (handle == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle);
  std::lock_guard lock(gHeldMutex);
  const auto it = std::find_if(gHeld.begin(), gHeld.end(), [&](const win::UniqueHandle& h) { return h.get() == mutex; });
  if (it == gHeld.end()) return;  // given up already
  gHeld.erase(it);
}

}  // namespace

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close(handle_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

NamedMutex::~NamedMutex() { Close(handle_); }

namespace win {

void CloseHeldMutexes() {
  std::lock_guard lock(gHeldMutex);
  gHeld.clear();
}

}  // namespace win
}  // namespace os
