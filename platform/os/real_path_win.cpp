/*
 * Finds a path's final name by opening the entry and asking the system what the handle refers to.
 * The open follows links, so the name is the target's. Failures leave an errno value for the
 * caller, as realpath does.
 */
#include "platform/os/real_path.h"

#include <cerrno>

#include "platform/os/unique_handle_win.h"
#include "platform/os/wide_win.h"

namespace os {

namespace win {

std::optional<std::string> FinalPathOfHandle(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      errno = ErrnoOf(::GetLastError());
      return std::nullopt;
    }
    // On success n excludes the terminator; for a short buffer it is the size needed, so the
    // second attempt has room.
    if (n < name.size()) {
      name.resize(n);
      std::wstring_view view = name;
      // "\\?\UNC\server\share" becomes "//server/share"; this prefix must be tested before the
      // shorter "\\?\", which it also starts with.
      if (view.substr(0, 8) == L"\\\\?\\UNC\\") return "//" + ForwardSlashes(Narrow(view.substr(8)));
      if (view.substr(0, 4) == L"\\\\?\\") view.remove_prefix(4);
      std::string path = ForwardSlashes(Narrow(view));
      // A drive's root keeps its slash ("C:/"); nothing else ends in one.
      while (path.size() > 3 && path.back() == '/') path.pop_back();
      return path;
    }
    name.assign(n + 1, L'\0');
  }
  errno = EIO;
  return std::nullopt;
}

}  // namespace win

std::optional<std::string> RealPath(const NativePath& path) {
  // Asking for no access rights is enough to query the name, and backup semantics are needed to
  // open a folder.
  const win::UniqueHandle h(::CreateFileW(win::Widen(path.str()).c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_DIRECTORY ? ENOTDIR : win::ErrnoOf(error);
    return std::nullopt;
  }
  return win::FinalPathOfHandle(h.get());
}

bool EntryExists(const NativePath& path) {
  return ::GetFileAttributesW(win::Widen(path.str()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace os
