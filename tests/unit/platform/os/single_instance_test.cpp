#include "platform/os/single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(NamedMutex, ASecondHolderIsToldItAlreadyExistsUntilTheFirstEnds) {
  TempDir dir;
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

}  // namespace
