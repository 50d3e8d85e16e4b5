/*
 * Checks a named lock kept as a file. Create reports through its result argument whether the name
 * was new, already held or could not be locked, and the object it returns holds the lock until it
 * is destroyed. The file's place follows XDG_RUNTIME_DIR at the time of the call, with a folder
 * per user under /tmp when it is unset, so each test sets or clears the variable before its first
 * call.
 */
#include "platform/os/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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
  // The "!" of the name becomes "_" in the file name, while dots and letters stay.
  EXPECT_EQ(os::NamedMutex::LockPath(u"VEQ.KAJ.FR.OrvalenCreate!TTN320"),
            dir.path() + "VEQ.KAJ.FR.OrvalenCreate_TTN320.lock");

  os::NamedMutex::Result second = os::NamedMutex::Result::Failed;
  // This second attempt comes from the same process and must still be refused; a POSIX record lock
  // would be granted here.
  EXPECT_FALSE(os::NamedMutex::Create(u"VEQ.KAJ.FR.OrvalenCreate!TTN320", second).has_value());
  EXPECT_EQ(second, os::NamedMutex::Result::AlreadyExists);

  held.reset();
  os::NamedMutex::Result third = os::NamedMutex::Result::Failed;
  EXPECT_TRUE(os::NamedMutex::Create(u"VEQ.KAJ.FR.OrvalenCreate!TTN320", third).has_value());
  EXPECT_EQ(third, os::NamedMutex::Result::Created);
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedMutex, ScopedToAFolderItIsOnePerFolderWhateverPathNamesIt) {
  TempFolder runtime;
  TempFolder games;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const std::string first = games.path() + "first";
  const std::string second = games.path() + "second";
  std::filesystem::create_directory(first);
  std::filesystem::create_directory(second);
  std::filesystem::create_directory_symlink(first, games.path() + "link");
  const UnicodeString name = u"VEQ.KAJ.FR.OrvalenCreate!TTN320";

  os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
  // The folder given as third argument is part of the lock's identity, beside the name.
  auto held = os::NamedMutex::Create(name, result, first);
  ASSERT_EQ(result, os::NamedMutex::Result::Created);
  // Another launcher folder of the same player starts.
  auto other = os::NamedMutex::Create(name, result, second);
  EXPECT_EQ(result, os::NamedMutex::Result::Created);
  EXPECT_TRUE(other.has_value());
  // The same folder by another path does not.
  for (const std::string& same : {games.path() + "link", first + "/", games.path() + "second/../first"}) {
    SCOPED_TRACE(same);
    // A link, a trailing slash and a detour through ".." all lead to the first folder, so the path
    // has to be resolved before it is used to tell folders apart.
    EXPECT_FALSE(os::NamedMutex::Create(name, result, same).has_value());
    EXPECT_EQ(result, os::NamedMutex::Result::AlreadyExists);
  }
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedMutex, WithoutARuntimeFolderTheLockIsInAFolderOfTheUsersOwn) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // The process id keeps this lock apart from others in the folder, which is shared by all of the
  // user's processes.
  const UnicodeString name = rtl::Utf8ToUtf16("veq-test-" + std::to_string(::getpid()));
  const std::string folder = "/tmp/veq-" + std::to_string(::getuid());
  EXPECT_EQ(os::NamedMutex::LockPath(name), folder + "/veq-test-" + std::to_string(::getpid()) + ".lock");
  os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
  auto held = os::NamedMutex::Create(name, result);
  EXPECT_EQ(result, os::NamedMutex::Result::Created);
  struct stat st {};
  // lstat does not follow links, so a link to a directory in the folder's place would fail the
  // next check.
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
  // The link's target does not exist, so opening through the link would create it; the last check
  // looks for exactly that.
  ASSERT_EQ(::symlink((dir.path() + "chosen-by-someone").c_str(), (dir.path() + "veq-test.lock").c_str()), 0);
  os::NamedMutex::Result result = os::NamedMutex::Result::Created;
  EXPECT_FALSE(os::NamedMutex::Create(u"veq-test", result).has_value());
  // Distinct from AlreadyExists: a lock that cannot be made is not taken for another running
  // holder.
  EXPECT_EQ(result, os::NamedMutex::Result::Failed);
  EXPECT_FALSE(testing_support::PathExists(dir.path() + "chosen-by-someone"));
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
