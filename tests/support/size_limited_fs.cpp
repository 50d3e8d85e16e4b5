/*
 * Mounts a tmpfs of limited size on a fresh temporary folder and takes both away when the object
 * dies. Mount() tries the plain mount first and, when that is refused with EPERM, moves the
 * process into its own user and mount namespaces and tries once more. The object keeps the folder
 * path and the size, on which the later remount, fill and free-space calls work. Failure texts are
 * built from errno, so they have to be made before another system call changes it.
 */
#include "tests/support/size_limited_fs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

namespace {

constexpr char kFillerName[] = ".filler";

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The flush pushes the text to the kernel here, so a write that the proc file refuses shows in the
// stream state returned below.
bool WriteProcFile(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  f.flush();
  return static_cast<bool>(f);
}

// Becomes root of a user namespace mapped to the caller, with a mount
// namespace whose mounts nobody outside sees. Only a process with one
// thread may do this, which a test process is until it starts one.
bool EnterOwnNamespaces(std::string* whyNot) {
  // The ids are read before unshare(), because inside the new user namespace they show as the
  // overflow id until a map is written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    *whyNot = ErrnoText("no CAP_SYS_ADMIN and no user namespace (unshare)");
    return false;
  }
  // The order matters: the kernel lets an unprivileged process write gid_map only after setgroups
  // is denied. A map line holds the inside id, the outside id and a count, so uid 1000 gives "0
  // 1000 1".
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
    *whyNot = "cannot map the user into the new user namespace";
    return false;
  }
  // Mounts made from here on stay in this namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *whyNot = ErrnoText("cannot make the new mount namespace private");
    return false;
  }
  return true;
}

bool MountTmpfs(const std::string& where, int64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  return ::mount("veq-test-fs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

}  // namespace

std::unique_ptr<SizeLimitedFs> SizeLimitedFs::Mount(int64_t bytes, std::string* whyNot) {
  std::string ignored;
  if (whyNot == nullptr) whyNot = &ignored;
  const char* base = std::getenv("TMPDIR");
  // mkdtemp() replaces the X letters in place, so from then on `pattern` is the real folder name.
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/veq-fs-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *whyNot = ErrnoText("mkdtemp");
    return nullptr;
  }
  bool mounted = MountTmpfs(pattern, bytes);
  // When EnterOwnNamespaces() fails it has already filled whyNot, and the emptiness test in the
  // next branch keeps that more exact reason.
  if (!mounted && errno == EPERM && EnterOwnNamespaces(whyNot)) {
    mounted = MountTmpfs(pattern, bytes);
    if (!mounted) *whyNot = ErrnoText("mount tmpfs in the user namespace");
  } else if (!mounted && whyNot->empty()) {
    *whyNot = ErrnoText("mount tmpfs");
  }
  if (!mounted) {
    ::rmdir(pattern.c_str());
    return nullptr;
  }
  return std::unique_ptr<SizeLimitedFs>(new SizeLimitedFs(pattern, bytes));
}

SizeLimitedFs::SizeLimitedFs(std::string mountPoint, int64_t bytes) : path_(std::move(mountPoint) + "/"), bytes_(bytes) {}

SizeLimitedFs::~SizeLimitedFs() {
  const std::string point = path_.substr(0, path_.size() - 1);
  // Detached: a process a failed test left behind cannot keep it mounted.
  ::umount2(point.c_str(), MNT_DETACH);
  ::rmdir(point.c_str());
}

int64_t SizeLimitedFs::FreeBytes() const {
  struct statvfs st {};
  if (::statvfs(path_.c_str(), &st) != 0) return -1;
  // f_bavail counts blocks of f_frsize bytes: 256 blocks of 4096 bytes give 1048576.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

bool SizeLimitedFs::SetReadOnly(bool readOnly, std::string* error) {
  const std::string point = path_.substr(0, path_.size() - 1);
  const std::string options = "size=" + std::to_string(bytes_);
  // A remount sets the mount flags anew, so nosuid and nodev are given again.
  const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  if (::mount("veq-test-fs", point.c_str(), "tmpfs", flags, options.c_str()) == 0) return true;
  if (error != nullptr) *error = ErrnoText("remount " + point);
  return false;
}

void SizeLimitedFs::Fill(int64_t bytes) {
  const std::string filler = path_ + kFillerName;
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::vector<char> block(65536, 'f');
  // A negative size becomes a limit that is not reached in practice, so the loop ends at the
  // failed write on a full file system. 100000 bytes take one write of 65536 and one of 34464,
  // unless a write comes up short.
  for (int64_t left = bytes < 0 ? INT64_MAX : bytes; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    const ssize_t n = ::write(fd, block.data(), want);
    if (n <= 0) break;
    left -= n;
  }
  ::close(fd);
}

void SizeLimitedFs::Release() { ::unlink((path_ + kFillerName).c_str()); }

}  // namespace testing_support
