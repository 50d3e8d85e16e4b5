// The permission bits of a restored file, through the writer the restore uses.
#include "launcher/logic/install/run_bits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher/logic/install/safe_write.h"
#include "tests/support/logic_sandbox.h"

namespace {

unsigned ModeOf(const std::string& path) {
  // Zeroed first, so that a failed stat yields mode 0, which no case expects, and not leftover
  // memory.
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type but keeps the set-id and sticky bits, which the cases check.
  return st.st_mode & 07777;
}

TEST(RunBits, ProgramsGetTheRunBitWhereReadIsAllowedAndNothingGetsSetIdOrOthersWrite) {
  // The expected mode is the old one, or 0644 for a new file, without set-id, sticky and others'
  // write bits. A program then gets a run bit beside each read bit: 0640 becomes 0750, while 0200
  // has no read bit and stays.
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<unsigned> oldMode;  // nullopt: a new file
    unsigned mode;
  } cases[] = {
      {"new program", "\x7f" "ELF\x02\x01", std::nullopt, 0755},
      {"new script", "#!/bin/sh\nexit 0\n", std::nullopt, 0755},
      {"new data", "data", std::nullopt, 0644},
      {"shorter than a header", "\x7f" "EL", std::nullopt, 0644},
      {"a hash alone", "#", std::nullopt, 0644},
      {"empty", "", std::nullopt, 0644},
      {"ELF further in", "x\x7f" "ELF", std::nullopt, 0644},
      {"program over a private file", "#!/bin/sh\n", 0600, 0700},
      {"program over a group file", "\x7f" "ELF", 0640, 0750},
      {"program over a set-id one", "\x7f" "ELF", 06755, 0755},
      {"data over a set-id program", "data", 04755, 0755},
      {"data over a sticky file", "data", 01644, 0644},
      {"data over a file anyone may write", "data", 0666, 0664},
      {"program over a file anyone may write", "#!", 0777, 0775},
      {"program over an unreadable file", "#!", 0200, 0200},
  };
  manifest_test::Sandbox box;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two bytes stand before the contents, so a program has to be recognised by the start of the
    // copied range, not of the part.
    const std::string source = box.Write("part.000", "--" + c.bytes);
    const std::string target = box.path("game/t.bin");
    // All cases share one sandbox; a target left from the previous case would pass its mode on.
    std::filesystem::remove(target);
    if (c.oldMode) {
      box.Write("game/t.bin", "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.oldMode), 0);
    }
    const logic::SafeWriteOutcome outcome =
        logic::CopyRangeToFile(os::AnsiPath(source), 2, static_cast<int32_t>(c.bytes.size()), os::AnsiPath(target));
    ASSERT_TRUE(outcome.ok()) << outcome.detail;
    // With mode 0200 the owner may not read the file back, so its contents are not compared.
    if ((c.mode & 0400) != 0) {
      EXPECT_EQ(box.Read("game/t.bin"), c.bytes);
    }
    EXPECT_EQ(ModeOf(target), c.mode);
  }
}

}  // namespace
