#pragma once
// A small file system of its own for a test: a tmpfs of a fixed size mounted
// on a fresh folder, so a test can fill a disk for real or make a folder
// read-only in a way root cannot ignore. Mounting needs CAP_SYS_ADMIN; a
// process without it moves into a user and mount namespace of its own first
// (as `unshare -rm` would), which its children then share. Where neither
// works, Mount() gives nothing and says why, and the test skips.
#include <cstdint>
#include <memory>
#include <string>

namespace testing_support {

class SizeLimitedFs {
 public:
  // Mounts a tmpfs of `bytes` (rounded up to whole pages by the kernel).
  static std::unique_ptr<SizeLimitedFs> Mount(int64_t bytes, std::string* whyNot);
  ~SizeLimitedFs();
  SizeLimitedFs(const SizeLimitedFs&) = delete;
  SizeLimitedFs& operator=(const SizeLimitedFs&) = delete;

  const std::string& path() const { return path_; }  // with a trailing '/'
  int64_t FreeBytes() const;
  // Remounts read-only or read-write; false with `error` set when refused.
  bool SetReadOnly(bool readOnly, std::string* error = nullptr);
  // Takes `bytes` of the free space (or all of it with -1) in a hidden file,
  // or gives it back with Release().
  void Fill(int64_t bytes = -1);
  void Release();

 private:
  SizeLimitedFs(std::string mountPoint, int64_t bytes);
  std::string path_;
  int64_t bytes_;
};

}  // namespace testing_support
