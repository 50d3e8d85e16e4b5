// Files past 2 and 4 GiB, as a download of a large package makes them: the
// positioned writes and reads there, the length set past them and back, and
// the size that a stat of the name reports. The files are sparse: only the
// few bytes at the far end are written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <winioctl.h>
#endif

#include <cstdint>
#include <string>

#include "platform/os/beneath.h"
#include "platform/os/file_io.h"
#include "platform/os/temp_folder.h"

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

// Windows fills the gap before a far write with zeros unless the file is
// sparse; the test asks for that and goes on without it.
void MakeSparse([[maybe_unused]] int fd) {
#ifdef _WIN32
  DWORD returned = 0;
  ::DeviceIoControl(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                    &returned, nullptr);
#endif
}

int64_t StatSize(const std::string& path) {
  struct stat st {};
  if (!os::beneath::Stat(os::NativePath(path), st)) return -1;
  return static_cast<int64_t>(st.st_size);
}

TEST(LargeFiles, WritesReadsAndLengthsPastTwoAndFourGiB) {
  os::TempFolder dir;
  const std::string path = dir.path() + "large.bin";
  const int fd = os::beneath::Open(os::NativePath(path), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << errno;
  MakeSparse(fd);
  // Each write in turn ends the file: one that ends just below 2 GiB, one
  // past 2 GiB (a negative 32-bit number), past 4 GiB (its low 32 bits
  // small) and past 6.
  struct Case {
    const char* name;
    int64_t offset;
  };
  for (const Case& c : {Case{"below 2 GiB", 2 * kGiB - 16}, Case{"past 2 GiB", 2 * kGiB + 5},
                        Case{"past 4 GiB", 4 * kGiB + 7}, Case{"past 6 GiB", 6 * kGiB + 11}}) {
    SCOPED_TRACE(c.name);
    const std::string bytes = std::string("at ") + c.name;
    ASSERT_EQ(os::WriteAt(fd, bytes.data(), bytes.size(), c.offset), static_cast<long long>(bytes.size()));
    std::string back(bytes.size(), '\0');
    ASSERT_EQ(os::ReadAt(fd, back.data(), back.size(), c.offset), static_cast<long long>(bytes.size()));
    EXPECT_EQ(back, bytes);
    // The gap before it reads as zeros, and nothing is read past its end.
    char gap = 'x';
    EXPECT_EQ(os::ReadAt(fd, &gap, 1, c.offset - 1), 1);
    EXPECT_EQ(gap, '\0');
    EXPECT_EQ(os::ReadAt(fd, &gap, 1, c.offset + static_cast<int64_t>(bytes.size())), 0);
    const int64_t end = c.offset + static_cast<int64_t>(bytes.size());
    EXPECT_EQ(os::Length(fd), end);
    EXPECT_EQ(StatSize(path), end);
  }
  // The length set past 4 GiB and back below it.
  for (const int64_t length : {5 * kGiB + 1, 4 * kGiB - 1, 3 * kGiB}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(os::SetLength(fd, length));
    EXPECT_EQ(os::Length(fd), length);
    EXPECT_EQ(StatSize(path), length);
  }
  // What was written past 2 GiB is still there.
  std::string back(std::string("at past 2 GiB").size(), '\0');
  EXPECT_EQ(os::ReadAt(fd, back.data(), back.size(), 2 * kGiB + 5), static_cast<long long>(back.size()));
  EXPECT_EQ(back, "at past 2 GiB");
  EXPECT_TRUE(os::CloseDescriptor(fd));
  EXPECT_EQ(StatSize(path), 3 * kGiB);
}

}  // namespace
