/*
 * Builds restore images byte by byte and checks the parser, the packer and the size calculation
 * against them. An image is a 264-byte head followed by records of 552 bytes each, with integers
 * stored lowest byte first and texts zero-padded. The sample image is parsed and packed again and
 * must come back identical. Cut, overfilled or miscounted images then probe the limits, where a
 * refusal must carry a reason.
 */
#include "launcher/logic/install/restore_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Writes the lowest byte first whatever the host's byte order: Le(0x0102, 4) gives 02 01 00 00.
// The width must stay at 8 or below, because shifting a 64-bit value by 64 is undefined.
Bytes Le(uint64_t v, size_t width) {
  Bytes b;
  for (size_t i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// A text field of `size` bytes, zero-padded.
Bytes Field(const std::string& text, size_t size) {
  Bytes b(text.begin(), text.end());
  // A longer text is cut here without notice, and one of exactly `size` bytes gets no zero byte
  // behind it.
  b.resize(size, 0);
  return b;
}

// The layout written out by hand, field after field, without the module's offsets.
Bytes HeadBytes(const std::string& base, int32_t count) {
  Bytes b = Field(base, 256);
  // The cast keeps the bit pattern of a negative count, so -5 is stored as FB FF FF FF.
  Append(b, Le(static_cast<uint32_t>(count), 4));
  // These four zero bytes fill the head up to 264; the packer has to write them as zeros too, or
  // the byte comparison fails.
  Append(b, Le(0, 4));
  return b;
}

Bytes RecordBytes(int32_t kind, const std::string& name, const std::string& sub, int32_t part, int64_t size,
                  int64_t offset, const std::string& checksum) {
  // The fields start at 0 (kind), 4 (name), 260 (sub), 516 (part), 520 (size), 528 (offset) and
  // 536 (checksum). The test for missing terminators overwrites bytes by these positions.
  Bytes b = Le(static_cast<uint32_t>(kind), 4);
  Append(b, Field(name, 256));
  Append(b, Field(sub, 256));
  Append(b, Le(static_cast<uint32_t>(part), 4));
  Append(b, Le(static_cast<uint64_t>(size), 8));
  Append(b, Le(static_cast<uint64_t>(offset), 8));
  Append(b, Field(checksum, 16));
  return b;
}

Bytes SampleImage() {
  Bytes image = HeadBytes("Pack/game", 2);
  Append(image, RecordBytes(0, "maps", "data/", 0, 0, 0, ""));
  // Size and offset both need more than 32 bits, and the size has a different value in each of its
  // low five bytes, so a cut or swapped field shows.
  Append(image, RecordBytes(1, "a.bin", "data/maps/", 1000, 0x0000000102030405LL, 0x7FFFFFFFFFLL, "AB"));
  return image;
}

}  // namespace

TEST(RestoreRecords, HandWrittenImageParsesAndPacksBackByteForByte) {
  const Bytes image = SampleImage();
  ASSERT_EQ(image.size(), logic::kRestoreHeadSize + 2 * logic::kRestoreCommandSize);

  const logic::RestoreParseResult parsed = logic::ParseRestoreFile(image);
  ASSERT_TRUE(parsed.file) << parsed.reason;
  const logic::RestoreFile& file = *parsed.file;
  EXPECT_EQ(file.head.partBaseName, "Pack/game");
  EXPECT_EQ(file.head.commandCount, 2);
  ASSERT_EQ(file.commands.size(), 2u);
  EXPECT_EQ(file.commands[0].kind, 0);
  EXPECT_EQ(file.commands[0].name, "maps");
  EXPECT_EQ(file.commands[0].subFolder, "data/");
  const logic::STRUCT_ZUHE_COMMAND& c = file.commands[1];
  EXPECT_EQ(c.kind, 1);
  EXPECT_EQ(c.name, "a.bin");
  EXPECT_EQ(c.subFolder, "data/maps/");
  EXPECT_EQ(c.partIndex, 1000);
  EXPECT_EQ(c.size, 0x0000000102030405LL);
  EXPECT_EQ(c.offset, 0x7FFFFFFFFFLL);
  EXPECT_EQ(c.checksum, "AB");

  const auto packed = logic::PackRestoreFile(file.head.partBaseName, file.commands);
  ASSERT_TRUE(packed);
  EXPECT_EQ(*packed, image);
}

TEST(RestoreRecords, ImagesTooShortForTheirCountAreRefused) {
  const Bytes full = SampleImage();
  // Sets the announced count apart from the bytes really present. An `extra` of 551 is one byte
  // short of another record.
  auto withCount = [&](int32_t count, size_t records, size_t extra) {
    Bytes b = HeadBytes("p", count);
    b.resize(logic::kRestoreHeadSize + records * logic::kRestoreCommandSize + extra, 0);
    return b;
  };
  // The largest count would need 2147483647 * 552 bytes, which overflows 32-bit arithmetic, so it
  // must be refused and not wrap to a small size.
  struct Case {
    const char* what;
    Bytes image;
    bool accepted;
    size_t commands;
  } cases[] = {
      {"empty file", {}, false, 0},
      {"one byte short of the header", Bytes(full.begin(), full.begin() + 263), false, 0},
      {"one byte short of the last record", Bytes(full.begin(), full.end() - 1), false, 0},
      {"header only, count 2", Bytes(full.begin(), full.begin() + 264), false, 0},
      {"count above the limit", withCount(logic::kMaxRestoreCommands + 1, 0, 0), false, 0},
      {"largest count", withCount(INT32_MAX, 1, 0), false, 0},
      {"count 0, header only", withCount(0, 0, 0), true, 0},
      {"negative count reads none", withCount(-5, 0, 0), true, 0},
      {"bytes after the last record are ignored", withCount(1, 1, 551), true, 1},
      {"the whole sample", full, true, 2},
  };
  for (const Case& c : cases) {
    const logic::RestoreParseResult r = logic::ParseRestoreFile(c.image);
    EXPECT_EQ(r.file.has_value(), c.accepted) << c.what;
    if (r.file) {
      EXPECT_EQ(r.file->commands.size(), c.commands) << c.what;
    } else {
      EXPECT_FALSE(r.reason.empty()) << c.what;
    }
  }
}

TEST(RestoreRecords, AReaderNeedsTheHeaderAndTheAnnouncedRecords) {
  EXPECT_EQ(logic::RestoreImageSize(HeadBytes("p", 2)), 264u + 2 * 552u);
  EXPECT_EQ(logic::RestoreImageSize(HeadBytes("p", 0)), 264u);
  // A negative count, a count above the limit and a buffer too short to hold a count all ask for
  // the header alone.
  EXPECT_EQ(logic::RestoreImageSize(HeadBytes("p", -3)), 264u);
  EXPECT_EQ(logic::RestoreImageSize(HeadBytes("p", logic::kMaxRestoreCommands + 1)), 264u);
  EXPECT_EQ(logic::RestoreImageSize(Bytes(10, 0)), 264u);
  // Bounded by the file's length: never less than the header, never more
  // than the count asks for.
  const auto head = HeadBytes("p", logic::kMaxRestoreCommands);
  EXPECT_EQ(logic::RestoreImageSize(head, 264 + 552), 264u + 552u);
  EXPECT_EQ(logic::RestoreImageSize(head, 100), 264u);
  EXPECT_EQ(logic::RestoreImageSize(HeadBytes("p", 2), 1 << 30), 264u + 2 * 552u);
  // A length of -1 sets no bound, so the count alone decides.
  EXPECT_EQ(logic::RestoreImageSize(head, -1), 264u + logic::kMaxRestoreCommands * 552u);
}

TEST(RestoreRecords, TextsWithoutTerminatorStopAtTheFieldsLastByte) {
  Bytes image = HeadBytes("", 1);
  // Only the name field is overwritten; the count behind it stays 1.
  std::fill_n(image.begin(), 256, 'b');
  Bytes record = RecordBytes(1, "", "", 0, 0, 0, "");
  std::fill_n(record.begin() + 4, 512, 'n');  // name and subFolder, no zero byte
  std::fill_n(record.begin() + 536, 16, 'c');
  Append(image, record);

  const logic::RestoreParseResult r = logic::ParseRestoreFile(image);
  ASSERT_TRUE(r.file) << r.reason;
  // The last byte of a field is given up for the terminator: 255 of 256 here and 15 of 16 for the
  // checksum. Without that stop, name would run on into subFolder.
  EXPECT_EQ(r.file->head.partBaseName, std::string(255, 'b'));
  EXPECT_EQ(r.file->commands[0].name, std::string(255, 'n'));
  EXPECT_EQ(r.file->commands[0].subFolder, std::string(255, 'n'));
  EXPECT_EQ(r.file->commands[0].checksum, std::string(15, 'c'));
}

TEST(RestoreRecords, PackRefusesTextsThatDoNotFitTheirField) {
  logic::STRUCT_ZUHE_COMMAND fits;
  // The longest texts that still leave room for a zero byte in fields of 256 and 16 bytes.
  fits.name = std::string(255, 'x');
  fits.subFolder = std::string(255, 'y');
  fits.checksum = std::string(15, 'z');
  std::string reason;
  ASSERT_TRUE(logic::PackRestoreFile(std::string(255, 'p'), std::vector{fits}, &reason)) << reason;

  auto refused = [](std::string base, logic::STRUCT_ZUHE_COMMAND c) {
    std::string why;
    const bool ok = logic::PackRestoreFile(base, std::vector{c}, &why).has_value();
    return !ok && !why.empty();
  };
  // Each case starts again from `fits`, so the one changed field is the cause of the refusal.
  logic::STRUCT_ZUHE_COMMAND c = fits;
  c.name += 'x';
  EXPECT_TRUE(refused("p", c));
  c = fits;
  c.subFolder += 'y';
  EXPECT_TRUE(refused("p", c));
  c = fits;
  c.checksum += 'z';
  EXPECT_TRUE(refused("p", c));
  c = fits;
  // The length is given because a plain literal would end at the zero byte. Such a name fits its
  // field but would be read back as "a".
  c.name = std::string("a\0b", 3);
  EXPECT_TRUE(refused("p", c));
  EXPECT_TRUE(refused(std::string(256, 'p'), fits));
}

TEST(RestoreRecords, PartFileNamesHaveAtLeastThreeDigits) {
  // Three digits are a minimum width, not a limit: 1000 keeps all four.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "base.000"}, {7, "base.007"}, {999, "base.999"}, {1000, "base.1000"}, {1234, "base.1234"}};
  for (const auto& [index, name] : cases) EXPECT_EQ(logic::RestorePartFileName("base", index), name);
}
