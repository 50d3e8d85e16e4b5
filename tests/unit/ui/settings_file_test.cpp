/*
 * Pins the launcher's settings record and the resolution list against values worked out by hand.
 * Expected bytes are built with Le32 and Concat instead of the packing code, so a mistake in
 * PackSettings cannot confirm itself. The image tests stay in memory, while the write tests work
 * in a TempPath folder and read the result back with ReadAll. The remaining tests feed tables of
 * screens and indexes to the list and label functions.
 */
#include "launcher/logic/ui/settings_file.h"

#include <gtest/gtest.h>

#include "platform/os/text_file.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/os/temp_folder.h"
#include "platform/rtl/strings.h"

namespace fs = std::filesystem;

namespace {

// The cast to uint8_t drops all but the low eight bits, so each shift picks out one byte, lowest
// first: 10110 is 0x277E and becomes 7E 27 00 00.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Parts are joined in the given order without padding, so a field's offset is the sum of the sizes
// before it. An empty part adds nothing.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// vector, so a missing file shows up as a failed comparison and not as an exception.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The shared temporary folder, seen as a path the file system library joins.
class TempPath {
 public:
  fs::path path() const { return dir_.path(); }

 private:
  os::TempFolder dir_;
};

// The defaults, written out by hand from the file layout.
const std::vector<uint8_t> kDefaultImage = Concat({
    Le32(0), Le32(0), Le32(10110), Le32(0), Le32(0x3F800000u) /* 1.0f */, Le32(0xFFFFFFFFu),
    std::vector<uint8_t>(256, 0), Le32(0xFFFFFFFFu)});

}  // namespace

TEST(SettingsImage, DefaultsAreTheDocumentedBytes) {
  // Six fields of 4 bytes, the 256 byte address and one last field make 24 + 256 + 4 = 284 bytes.
  // The assertion ends the test here when the layout changes size, before a long byte comparison
  // is printed.
  ASSERT_EQ(kDefaultImage.size(), logic::kSettingsFileSize);
  const logic::SettingsImage image = logic::PackSettings(logic::LauncherSettings{});
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), kDefaultImage);
}

TEST(SettingsImage, FieldsSitAtTheirOffsetsLittleEndian) {
  logic::LauncherSettings s;
  // The four bytes of this number all differ, so a reversed byte order or a field at the wrong
  // place changes the image.
  s.language = 0x01020304;
  // A negative index checks that the sign survives: -2 is stored as FE FF FF FF.
  s.resolutionIndex = -2;
  s.launcherVersion = 0x0A0B0C0D;
  s.reserved = 0x11223344;
  s.resolutionScale = 1.5f;  // 0x3FC00000
  s.serverId = 7;
  s.serverAddress = "10.0.0.1:7000";
  s.serverParam = 0x7FFFFFFF;
  const logic::SettingsImage image = logic::PackSettings(s);

  // The address takes 13 characters; the other 243 bytes of its field must be zero, not leftovers.
  std::vector<uint8_t> address(256, 0);
  std::copy(s.serverAddress.begin(), s.serverAddress.end(), address.begin());
  const std::vector<uint8_t> expected =
      Concat({Le32(0x01020304), Le32(0xFFFFFFFEu), Le32(0x0A0B0C0D), Le32(0x11223344), Le32(0x3FC00000u),
              Le32(7), address, Le32(0x7FFFFFFF)});
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), expected);

  // The way back starts from a default record, and every field was set to something else above, so
  // a field that UnpackSettings forgets is noticed.
  logic::LauncherSettings back;
  logic::UnpackSettings(image, back);
  EXPECT_EQ(back.language, s.language);
  EXPECT_EQ(back.resolutionIndex, s.resolutionIndex);
  EXPECT_EQ(back.launcherVersion, s.launcherVersion);
  EXPECT_EQ(back.reserved, s.reserved);
  EXPECT_EQ(back.resolutionScale, s.resolutionScale);
  EXPECT_EQ(back.serverId, s.serverId);
  EXPECT_EQ(back.serverAddress, s.serverAddress);
  EXPECT_EQ(back.serverParam, s.serverParam);
}

TEST(SettingsImage, AddressAlwaysKeepsItsTerminator) {
  // Packing: 300 characters are cut to 255 and byte 279 stays zero.
  logic::LauncherSettings s;
  s.serverAddress.assign(300, 'a');
  s.serverParam = 0x01010101;
  const logic::SettingsImage image = logic::PackSettings(s);
  // The address field starts at offset 24, behind six 4 byte fields. Its last usable character is
  // therefore byte 278 and its terminator byte 279.
  EXPECT_EQ(image[24 + 254], 'a');
  EXPECT_EQ(image[24 + 255], 0);
  // Byte 280 is the first one of serverParam, whose four bytes are all 1. An address written too
  // far would put an 'a' here.
  EXPECT_EQ(image[280], 1);

  // Unpacking: 256 bytes without a terminator give 255 characters, never the
  // bytes of serverParam behind them; bytes after a terminator are ignored.
  logic::SettingsImage raw = logic::PackSettings(logic::LauncherSettings{});
  // This fills bytes 24 to 279, the whole address field, and leaves the FF bytes of the default
  // serverParam right behind it.
  std::fill(raw.begin() + 24, raw.begin() + 280, 'x');
  logic::LauncherSettings read;
  logic::UnpackSettings(raw, read);
  EXPECT_EQ(read.serverAddress, std::string(255, 'x'));

  // The record still holds the 255 characters from before, so this also shows that a shorter
  // address replaces a longer one completely.
  raw[24 + 3] = 0;
  logic::UnpackSettings(raw, read);
  EXPECT_EQ(read.serverAddress, "xxx");
}

TEST(SettingsImage, ShortFileReplacesOnlyTheBytesItHolds) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t language, resolutionIndex, launcherVersion;
  };
  // Each row gives the file's bytes and the three fields they may reach. In the second row 05 01
  // become the low half of language, giving 0x0105. In the last row the ninth byte replaces only
  // the low byte of 10110 (0x277E), which gives 0x2710, or 10000.
  const std::vector<Case> cases = {
      {{}, 0, 0, 10110},
      {{0x05, 0x01}, 0x0105, 0, 10110},  // half a field: the other half keeps the default
      {Concat({Le32(2), Le32(3)}), 2, 3, 10110},
      {Concat({Le32(2), Le32(3), {0x10}}), 2, 3, (10110 & ~0xFF) | 0x10},
  };
  for (const Case& c : cases) {
    // Bytes absent from the input keep what the record held before, so each case needs a fresh one
    // with the defaults.
    logic::LauncherSettings s;
    logic::UnpackSettings(c.bytes, s);
    EXPECT_EQ(s.language, c.language) << c.bytes.size() << " bytes";
    EXPECT_EQ(s.resolutionIndex, c.resolutionIndex) << c.bytes.size() << " bytes";
    EXPECT_EQ(s.launcherVersion, c.launcherVersion) << c.bytes.size() << " bytes";
    // The longest input has nine bytes, while these fields start at offsets 16, 20 and 280. They
    // must hold their defaults in every case.
    EXPECT_EQ(s.resolutionScale, 1.0f);
    EXPECT_EQ(s.serverId, -1);
    EXPECT_EQ(s.serverParam, -1);
  }
}

TEST(SettingsLoadChecks, EachCheckInItsOrder) {
  // A record with a valid server choice, changed one field at a time.
  auto valid = [] {
    logic::LauncherSettings s;
    // A default record has serverId -1, which counts as no choice, so all three server fields must
    // be filled to get a record that passes unchanged.
    s.serverId = 2;
    s.serverAddress = "game.example.com";
    s.serverParam = 3;
    return s;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures. That is why NaN is handed in
    // as the second argument, which the other rows ignore.
    void (*change)(logic::LauncherSettings&, float);
    int32_t language, resolutionIndex;
    float scale;
    int32_t serverId;
    bool saves;
  };
  // The columns hold the expected state after the checks. The rows sit on both sides of each
  // limit: language and index 98 stay but 99 becomes 0, scale 99.0 stays but 99.5 becomes 1.0, and
  // serverId 9998 stays but 9999 becomes -1. Only a missing server choice makes the function
  // return true; a corrected language, index or scale does not.
  const std::vector<Case> cases = {
      {"valid record", [](logic::LauncherSettings&, float) {}, 0, 0, 1.0f, 2, false},
      {"language 200", [](logic::LauncherSettings& s, float) { s.language = 200; }, 0, 0, 1.0f, 2, false},
      {"language 99", [](logic::LauncherSettings& s, float) { s.language = 99; }, 0, 0, 1.0f, 2, false},
      {"language -1", [](logic::LauncherSettings& s, float) { s.language = -1; }, 0, 0, 1.0f, 2, false},
      {"language 5 kept", [](logic::LauncherSettings& s, float) { s.language = 5; }, 5, 0, 1.0f, 2, false},
      {"language 98 kept", [](logic::LauncherSettings& s, float) { s.language = 98; }, 98, 0, 1.0f, 2, false},
      {"index -3", [](logic::LauncherSettings& s, float) { s.resolutionIndex = -3; }, 0, 0, 1.0f, 2, false},
      {"index 99", [](logic::LauncherSettings& s, float) { s.resolutionIndex = 99; }, 0, 0, 1.0f, 2, false},
      {"index 98 kept", [](logic::LauncherSettings& s, float) { s.resolutionIndex = 98; }, 0, 98, 1.0f, 2, false},
      {"scale 0.5", [](logic::LauncherSettings& s, float) { s.resolutionScale = 0.5f; }, 0, 0, 1.0f, 2, false},
      {"scale 99.0 kept", [](logic::LauncherSettings& s, float) { s.resolutionScale = 99.0f; }, 0, 0, 99.0f, 2, false},
      {"scale 99.5", [](logic::LauncherSettings& s, float) { s.resolutionScale = 99.5f; }, 0, 0, 1.0f, 2, false},
      {"scale 1.4 kept", [](logic::LauncherSettings& s, float) { s.resolutionScale = 1.4f; }, 0, 0, 1.4f, 2, false},
      {"scale NaN", [](logic::LauncherSettings& s, float n) { s.resolutionScale = n; }, 0, 0, 1.0f, 2, false},
      {"serverId 9999", [](logic::LauncherSettings& s, float) { s.serverId = 9999; }, 0, 0, 1.0f, -1, true},
      {"serverId 9998 kept", [](logic::LauncherSettings& s, float) { s.serverId = 9998; }, 0, 0, 1.0f, 9998, false},
      {"serverId 0 kept", [](logic::LauncherSettings& s, float) { s.serverId = 0; }, 0, 0, 1.0f, 0, false},
      {"serverId -5", [](logic::LauncherSettings& s, float) { s.serverId = -5; }, 0, 0, 1.0f, -1, true},
      {"serverParam -1", [](logic::LauncherSettings& s, float) { s.serverParam = -1; }, 0, 0, 1.0f, -1, true},
      {"empty address", [](logic::LauncherSettings& s, float) { s.serverAddress.clear(); }, 0, 0, 1.0f, -1, true},
  };
  for (const Case& c : cases) {
    logic::LauncherSettings s = valid();
    c.change(s, nan);
    const bool saves = logic::ApplySettingsLoadChecks(s);
    EXPECT_EQ(saves, c.saves) << c.what;
    EXPECT_EQ(s.language, c.language) << c.what;
    EXPECT_EQ(s.resolutionIndex, c.resolutionIndex) << c.what;
    EXPECT_EQ(s.resolutionScale, c.scale) << c.what;
    EXPECT_EQ(s.serverId, c.serverId) << c.what;
    // Clearing the server choice touches only serverId.
    EXPECT_EQ(s.serverParam, c.what == std::string("serverParam -1") ? -1 : 3) << c.what;
  }
  // The defaults themselves hold no server choice.
  logic::LauncherSettings defaults;
  // The result is true even though serverId is -1 from the start, so it reports the missing choice
  // and not a change to the record.
  EXPECT_TRUE(logic::ApplySettingsLoadChecks(defaults));
}

TEST(SettingsFileWrite, WritesExactlyTheImage) {
  TempPath dir;
  const fs::path file = dir.path() / logic::kSettingsFileName;
  logic::LauncherSettings s;
  s.language = 1;
  s.serverAddress = "a.example";
  // An older, longer file is replaced whole.
  { std::ofstream(file, std::ios::binary) << std::string(400, 'z'); }
  ASSERT_TRUE(logic::WriteSettingsFile(os::AnsiPath(file.string()), s));
  const logic::SettingsImage image = logic::PackSettings(s);
  // The old file had 400 bytes and the image has 284. Writing over it without truncation would
  // leave 116 'z' characters at the end.
  EXPECT_EQ(ReadAll(file), std::vector<uint8_t>(image.begin(), image.end()));
  // A default constructed iterator marks the end, so the distance counts the entries. One entry
  // means that no helper file stays beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SettingsFileWrite, FailedWriteLeavesNoTrace) {
  TempPath dir;
  // A folder in the file's place cannot be replaced by a file.
  const fs::path blocked = dir.path() / logic::kSettingsFileName;
  fs::create_directory(blocked);
  EXPECT_FALSE(logic::WriteSettingsFile(os::AnsiPath(blocked.string()), logic::LauncherSettings{}));
  EXPECT_TRUE(fs::is_directory(blocked));
  // The one entry is the blocking folder itself; a temporary file left by the failed attempt would
  // make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A missing folder: nothing can be written anywhere.
  EXPECT_FALSE(
      logic::WriteSettingsFile(os::AnsiPath((dir.path() / "none" / logic::kSettingsFileName).string()),
                               logic::LauncherSettings{}));
}

TEST(SettingsFileWrite, TextModeWritesCarriageReturns) {
  TempPath dir;
  const fs::path file = dir.path() / "ip.txt";
  // Mode "w" turns the line feed into a carriage return and line feed, so seven characters become
  // eight bytes.
  ASSERT_TRUE(os::ReplaceFileContents(os::NativePath(file.string()), "host\n12", "w"));
  const std::vector<uint8_t> expected = {'h', 'o', 's', 't', '\r', '\n', '1', '2'};
  EXPECT_EQ(ReadAll(file), expected);
}

TEST(ResolutionList, ScreensAndDpi) {
  struct Case {
    int width, height, dpi;
    std::vector<std::string> sizes;  // after "800 x 600" and "Full Screen"
    int windowWidth, windowHeight;
  };
  // Sizes are multiples of 800 x 600 that fit the screen: 1.2 gives 960 x 720 and 1.8 gives 1440 x
  // 1080, while 2.0 would need 1200 lines. The window takes 70 % of the screen, 1344 x 756 for
  // 1920 x 1080, and does not go below 960 x 540. Fractions are cut off: 1536 x 864 gives 1075.2 x
  // 604.8 and so 1075 x 604.
  const std::vector<Case> cases = {
      {1920, 1080, 96, {"960 x 720", "1120 x 840", "1280 x 960", "1440 x 1080"}, 1344, 756},
      {1024, 768, 96, {"960 x 720"}, 960, 540},
      // 120 dpi: the screen counts as 1536 x 864.
      {1920, 1080, 120, {"960 x 720", "1120 x 840"}, 1075, 604},
      // No DPI reported: 100 %.
      {1920, 1080, 0, {"960 x 720", "1120 x 840", "1280 x 960", "1440 x 1080"}, 1344, 756},
      // Too small for any scaled size.
      {800, 600, 96, {}, 960, 540},
      {959, 720, 96, {}, 960, 540},
      {960, 720, 96, {"960 x 720"}, 960, 540},
  };
  for (const Case& c : cases) {
    const logic::ResolutionList list = logic::ComputeResolutionList(c.width, c.height, c.dpi);
    std::vector<UnicodeString> expected = {u"800 x 600", u"Full Screen"};
    for (const std::string& s : c.sizes) expected.push_back(rtl::Utf8ToUtf16(s));
    const std::string at = std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.dpi);
    EXPECT_EQ(list.items, expected) << at;
    // Both lists share one index, so their lengths must agree before scales is read by position.
    ASSERT_EQ(list.scales.size(), list.items.size()) << at;
    EXPECT_EQ(list.scales[0], 1.0f) << at;
    EXPECT_EQ(list.scales[1], 1.0f) << at;
    EXPECT_EQ(list.windowWidth, c.windowWidth) << at;
    EXPECT_EQ(list.windowHeight, c.windowHeight) << at;
  }
}

TEST(ResolutionList, FactorStepsInSinglePrecision) {
  // The factors are 1.2f, 1.2f + 0.2f, ... accumulated as floats; from 4.6
  // on they fall just below the decimal value, so 4.8 gives 3839 x 2879.
  const logic::ResolutionList list = logic::ComputeResolutionList(3840, 2880, 96);
  // Two fixed entries and the 19 factors from 1.2 to 4.8 make 21.
  ASSERT_EQ(list.items.size(), 21u);
  // The loop has to repeat the additions one by one. Computing 1.2f + n * 0.2f rounds differently
  // and would not match exactly.
  float f = 1.2f;
  for (size_t i = 2; i < list.scales.size(); ++i, f += 0.2f) EXPECT_EQ(list.scales[i], f) << i;
  EXPECT_EQ(list.items[19], u"3679 x 2759");
  EXPECT_EQ(list.items[20], u"3839 x 2879");

  // An absurd screen size ends the list instead of looping or overflowing.
  const logic::ResolutionList huge = logic::ComputeResolutionList(std::numeric_limits<int>::max(), 1080, 1);
  // Only a lower bound is checked, because the point where the list stops for such a screen is not
  // fixed here.
  EXPECT_GT(huge.items.size(), 2u);
}

TEST(ResolutionList, LabelTexts) {
  // This screen gives six scales, so 5 is the last index with a text and 6 the first without one.
  const std::vector<float> scales = logic::ComputeResolutionList(1920, 1080, 96).scales;
  struct Case {
    int32_t index;
    const char16_t* text;
  };
  const std::vector<Case> cases = {
      {0, u"Game Resolution: 800 x 600"},
      {1, u"Game Resolution: Full Screen"},
      {2, u"Game Resolution: 960 x 720"},
      {5, u"Game Resolution: 1440 x 1080"},
      {-4, u"Game Resolution: 800 x 600"},
      {6, u""},   // written on a larger screen: beyond this list
      {98, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(logic::ResolutionLabelText(c.index, scales), c.text) << c.index;
  EXPECT_EQ(logic::ResolutionLabelText(3, {}), u"");
  // A negative index means the first entry only when there is one; with an empty list the text is
  // empty as well.
  EXPECT_EQ(logic::ResolutionLabelText(-1, {}), u"");

  EXPECT_EQ(logic::LanguageLabelText(0), u"Game Language : English");
  EXPECT_EQ(logic::LanguageLabelText(1), u"Game Language : 简体中文");
  EXPECT_EQ(logic::LanguageLabelText(2), u"Game Language : 繁体中文");
  // The load checks let language 5 pass, so a label can really be asked for a language that has no
  // text.
  EXPECT_EQ(logic::LanguageLabelText(5), u"");
  EXPECT_EQ(logic::LanguageLabelText(-1), u"");
}
