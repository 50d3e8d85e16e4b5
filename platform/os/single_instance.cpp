#include "platform/os/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/lock_names.h"

namespace os {

namespace {

// Without a runtime folder the locks live in /tmp/veq-UID: made by this user,
// for this user only, so nobody else can hold (or plant) a user's lock.
std::string PrivateTempFolder() {
  const uid_t uid = ::getuid();
  const std::string dir = "/tmp/veq-" + std::to_string(uid);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
    return std::string();
  }
  return dir;
}

// A short, stable tag of a folder's real path (FNV-1a, 64 bits, in hex).
std::string FolderTag(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  const std::string key = ec ? folder : real.string();
  return PathTag(key);
}

}  // namespace

std::string NamedMutex::LockPath(const UnicodeString& name, const std::string& scopeFolder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = (runtime != nullptr && *runtime != '\0') ? runtime : PrivateTempFolder();
  if (dir.empty()) return std::string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Keep the name readable but make it a single safe file name.
  std::string file = SafeLockName(rtl::Utf16ToUtf8(name));
  if (!scopeFolder.empty()) file += "-" + FolderTag(scopeFolder);
  return dir + "/" + file + ".lock";
}

std::optional<NamedMutex> NamedMutex::Create(const UnicodeString& name, Result& result,
                                             const std::string& scopeFolder) {
  const std::string path = LockPath(name, scopeFolder);
  // A link in the lock's place is refused: it would lock (or create) a file
  // somebody else chose.
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    result = Result::Failed;
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    ::close(fd);
    return std::nullopt;
  }
  result = Result::Created;
  return NamedMutex(fd);
}

bool NamedMutex::WaitUntilFree(const UnicodeString& name, int timeoutMs, const std::string& scopeFolder) {
  const std::string path = LockPath(name, scopeFolder);
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;  // never taken
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool free = false;
  for (;;) {
    // Taken and given back at once: the holder's lock is what is looked at.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::flock(fd, LOCK_UN);
      free = true;
      break;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
  return free;
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

NamedMutex::~NamedMutex() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace os
