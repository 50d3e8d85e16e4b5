/*
 * Checks how the launcher reads its command line, the help text in the README and the restart
 * count passed through the environment. ParseLaunchOptions fills a LaunchOptions and a help flag
 * and returns an optional text: empty means accepted, a value is the reason for refusal. Accepted
 * lines are therefore checked with ASSERT_FALSE, and refused ones by has_value or by the start of
 * the text.
 */
#include "launcher/window/core/launch_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

TEST(LaunchOptions, ParsesTheCommandLine) {
  LaunchOptions o;
  bool help = false;
  // One line mixes flags, options with a value and -Test, so a value read as the next option, or
  // the reverse, would show up here.
  ASSERT_FALSE(ParseLaunchOptions({"--headless", "--play", "--verbose", "--screen", "1024x768@120", "--codepage",
                                   "GBK", "-Test"},
                                  o, help));
  EXPECT_TRUE(o.headless && o.play && o.verbose);
  EXPECT_FALSE(o.testMode);  // -Test has no effect
  EXPECT_FALSE(help);
  EXPECT_EQ(o.screen.width, 1024);
  EXPECT_EQ(o.screen.height, 768);
  EXPECT_EQ(o.screen.dpi, 120);
  EXPECT_EQ(o.codePage, "GBK");

  LaunchOptions d;
  ASSERT_FALSE(ParseLaunchOptions({"--screen", "1280x720@144", "--test-mode", "--help"}, d, help));
  EXPECT_EQ(d.screen.dpi, 144);
  EXPECT_TRUE(d.testMode);
  EXPECT_TRUE(help);
  LaunchOptions defaults;
  // An empty command line is accepted and leaves the defaults, which the lines below pin.
  ASSERT_FALSE(ParseLaunchOptions({}, defaults, help));
  EXPECT_EQ(defaults.screen.width, 1920);
  EXPECT_EQ(defaults.screen.height, 1080);
  EXPECT_EQ(defaults.screen.dpi, 96);
}

TEST(LaunchOptions, TheSpeedLimitOfOneRunOverridesTheSavedOne) {
  // The two ends of the accepted range and a value between them; the refusal test below covers -1
  // and 10000001, just outside it.
  for (const auto& [text, kbps] : {std::pair<const char*, int64_t>{"0", 0}, {"8000", 8000}, {"10000000", 10000000}}) {
    LaunchOptions o;
    // Stands for the saved limit. With "0" the result must be 0 and not 123, so no limit given for
    // one run differs from no option at all.
    o.downloadLimitKbps = 123;
    bool help = false;
    ASSERT_FALSE(ParseLaunchOptions({"--limit-kbps", text}, o, help)) << text;
    EXPECT_EQ(o.downloadLimitKbps, kbps);
  }
}

TEST(LaunchOptions, RefusesBadValuesAndUnknownOptions) {
  // The screen cases each break one part of WIDTHxHEIGHT@DPI: a missing or zero number, a sign, a
  // space, trailing text, or a width too large for an int. The limit cases do the same for a plain
  // number.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--screen"}, {"--screen", "big"}, {"--screen", "0x768@96"},
        {"--screen", "1024x768@96x"}, {"--screen", "1920x1080junk"}, {"--screen", "1920x1080"},
        {"--screen", "1920x1080@"}, {"--screen", "x1080@96"}, {"--screen", "-5x768@96"},
        {"--screen", "1024x768@96@1"}, {"--screen", "+1024x768@96"}, {"--screen", "99999999999x768@96"},
        {"--screen", "1024 x768@96"}, {"--codepage"}, {"--fast"}, {"--limit-kbps"}, {"--limit-kbps", "-1"},
        {"--limit-kbps", "10000001"}, {"--limit-kbps", "8k"}, {"--limit-kbps", ""}, {"--limit-kbps", "+8"},
        // single-dash options other than -Test, stray arguments, --play without --headless
        {"-headless"}, {"-x"}, {"-h"}, {"-test"}, {"-"}, {"--"}, {"--headless", "extra"}, {"-Test", ""},
        {"--headless", "-Test", "--", "--play"}, {"--play"}, {"--play", "--verbose", "-Test"}}) {
    LaunchOptions o;
    bool help = false;
    // Every list above has at least one argument, so back() is valid.
    EXPECT_TRUE(ParseLaunchOptions(args, o, help).has_value()) << args.back();
  }
}

TEST(LaunchOptions, TheRefusalNamesWhatWasWrong) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--headless", "extra"}, "unexpected argument extra"},
      {{"-headless"}, "unknown option -headless"},
      {{"--play"}, "--play works only with --headless"},
      {{"--limit-kbps", "fast"}, "--limit-kbps wants kilobits per second from 0 (no limit) to 10000000"},
  };
  for (const auto& [args, text] : cases) {
    LaunchOptions o;
    bool help = false;
    // A find result of 0 means the refusal begins with the text, and more may follow it. An
    // accepted line becomes "accepted", which fails the comparison instead of throwing.
    EXPECT_EQ(ParseLaunchOptions(args, o, help).value_or("accepted").find(text), 0u) << text;
  }
}

// The README shows the program's --help text as it is.
TEST(LaunchOptions, TheReadmeShowsTheHelpTextWordForWord) {
  std::ifstream readme(std::string(VEQ_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const std::string start = "$ VEQ_KAJ_Launcher.exe --help\n";
  const size_t begin = all.find(start);
  ASSERT_NE(begin, std::string::npos);
  const size_t end = all.find("```", begin);
  ASSERT_NE(end, std::string::npos);
  // Compares what lies between the command line and the closing fence, line ends included, so a
  // change to the help text has to be made in the README as well.
  EXPECT_EQ(all.substr(begin + start.size(), end - begin - start.size()), LaunchOptionsHelp());
}

}  // namespace

TEST(LaunchOptions, TheCountOfServiceRestartsIsTakenFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: not set
    int restarts;
  };
  // Only a plain positive count is taken: a missing variable, zero, a negative, a word, a trailing
  // space or the oversized 999999 all give 0.
  for (const Case& c : {Case{"3", 3}, Case{"12", 12}, Case{nullptr, 0}, Case{"0", 0}, Case{"-2", 0}, Case{"x", 0},
                        Case{"4 ", 0}, Case{"999999", 0}}) {
    if (c.value) {
      ::setenv(kServiceRestartsVariable, c.value, 1);
    } else {
      ::unsetenv(kServiceRestartsVariable);
    }
    // Taking the count also removes the variable, so each round sets or unsets it again first.
    EXPECT_EQ(TakeServiceRestarts(), c.restarts) << (c.value ? c.value : "(not set)");
    // Nothing the launcher starts (a game client, a package) inherits it.
    EXPECT_EQ(std::getenv(kServiceRestartsVariable), nullptr);
  }
}
