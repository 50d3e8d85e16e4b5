#include "platform/os/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

using os::TempFolder;

TEST(NamedMutex, ASecondHolderIsToldItAlreadyExistsUntilTheFirstEnds) {
  TempFolder dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  os::NamedMutex::Result first = os::NamedMutex::Result::Failed;
  auto held = os::NamedMutex::Create(u"VEQ.KAJ.FR.OrvalenCreate!TTN320", first);
  EXPECT_EQ(first, os::NamedMutex::Result::Created);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(os::NamedMutex::LockPath(u"VEQ.KAJ.FR.OrvalenCreate!TTN320"),
            dir.path() + "VEQ.KAJ.FR.OrvalenCreate_TTN320.lock");

  os::NamedMutex::Result second = os::NamedMutex::Result::Failed;
  EXPECT_FALSE(os::NamedMutex::Create(u"VEQ.KAJ.FR.OrvalenCreate!TTN320", second).has_value());
  EXPECT_EQ(second, os::NamedMutex::Result::AlreadyExists);

  held.reset();
  os::NamedMutex::Result third = os::NamedMutex::Result::Failed;
  EXPECT_TRUE(os::NamedMutex::Create(u"VEQ.KAJ.FR.OrvalenCreate!TTN320", third).has_value());
  EXPECT_EQ(third, os::NamedMutex::Result::Created);
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedMutex, WithoutARuntimeFolderTheLockIsInAFolderOfTheUsersOwn) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const UnicodeString name = rtl::Utf8ToUtf16("veq-test-" + std::to_string(::getpid()));
  const std::string folder = "/tmp/veq-" + std::to_string(::getuid());
  EXPECT_EQ(os::NamedMutex::LockPath(name), folder + "/veq-test-" + std::to_string(::getpid()) + ".lock");
  os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
  auto held = os::NamedMutex::Create(name, result);
  EXPECT_EQ(result, os::NamedMutex::Result::Created);
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  held.reset();
  std::remove(os::NamedMutex::LockPath(name).c_str());
}

TEST(NamedMutex, ALinkInTheLocksPlaceIsNotFollowed) {
  TempFolder dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  ASSERT_EQ(::symlink((dir.path() + "chosen-by-someone").c_str(), (dir.path() + "veq-test.lock").c_str()), 0);
  os::NamedMutex::Result result = os::NamedMutex::Result::Created;
  EXPECT_FALSE(os::NamedMutex::Create(u"veq-test", result).has_value());
  EXPECT_EQ(result, os::NamedMutex::Result::Failed);
  EXPECT_FALSE(testing_support::PathExists(dir.path() + "chosen-by-someone"));
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
