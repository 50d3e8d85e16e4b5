/*
 * Makes a folder under a random name and removes its tree on destruction. Names are drawn until
 * one is new, and the stored path gains a trailing slash only once the folder exists.
 */
#include "platform/os/temp_folder.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "platform/os/wide_win.h"

namespace os {
namespace {

std::string TemporaryRoot() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  // The call returns 0 on failure and a larger count when the buffer is too small; both fall back
  // to the drive root.
  std::string root = n > 0 && n <= MAX_PATH ? win::ForwardSlashes(win::Narrow(std::wstring_view(buffer, n))) : "C:/";
  while (root.size() > 3 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

TempFolder::TempFolder() : TempFolder(TemporaryRoot() + "/veq-") {}

// As mkdtemp: six letters or digits after the prefix, the folder made
// exclusively (CreateDirectoryW fails on a name that exists).
TempFolder::TempFolder(const std::string& prefix) {
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  thread_local std::mt19937_64 random{std::random_device{}()};
  // The array holds 62 characters and a terminator, so sizeof is 63 and the last valid index is
  // 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  DWORD error = ERROR_ALREADY_EXISTS;
  // Only a name collision is tried again; another error ends the loop and is thrown.
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(random)]);
    if (::CreateDirectoryW(win::Widen(name).c_str(), nullptr)) {
      path_ = name + "/";
      return;
    }
    error = ::GetLastError();
  }
  throw std::system_error(win::ErrnoOf(error), std::generic_category(), "cannot create a folder " + prefix + "XXXXXX");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(win::Widen(path_)), ignored);
}

}  // namespace os
