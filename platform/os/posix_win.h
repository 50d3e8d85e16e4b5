#pragma once
// The Windows build: the few POSIX names its C run time lacks, for sources
// that still make the calls themselves (the Windows build includes this
// header in every file of the logic library). New code calls the layer
// instead: file_io.h has the positioned reads and writes.
#include <fcntl.h>
#include <io.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

// Descriptors are kept from started programs with O_NOINHERIT; the layer's
// confinement (beneath.h) checks where a name led instead of refusing links.
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif

// A full quota: Windows' ERROR_DISK_QUOTA_EXCEEDED, told apart from a full
// disk like the Linux error (a number the C run time does not use).
#ifndef EDQUOT
#define EDQUOT 200
#endif

// setenv(3) and unsetenv(3) on the C run time's environment.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  return ::_putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }

// pread(2) and pwrite(2) on a descriptor in binary mode (os::ReadAt, os::WriteAt).
ssize_t pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset);
