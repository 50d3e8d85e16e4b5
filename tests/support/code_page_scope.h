#pragma once
// The process-wide ANSI code page for the length of one test.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/codepage.h"

namespace testing_support {

class CodePageScope {
 public:
  explicit CodePageScope(const std::string& name) : saved_(os::AnsiCodePage()) {
    EXPECT_TRUE(os::SetAnsiCodePage(name)) << name;
  }
  // A code page the launcher refuses, to show what its checks do under it.
  struct Unchecked {};
  CodePageScope(const std::string& name, Unchecked) : saved_(os::AnsiCodePage()) {
    EXPECT_TRUE(os::SetAnsiCodePageUnchecked(name)) << name;
  }
  ~CodePageScope() { os::SetAnsiCodePageUnchecked(saved_); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

 private:
  std::string saved_;
};

}  // namespace testing_support
