#include "launcher/logic/manifests/byte_sum.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace {

uint8_t PlainSum(const std::vector<unsigned char>& bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Summing in pieces must give the plain sum whatever the pieces' sizes: the
// fast path takes whole blocks and the rest byte by byte, and a piece may end
// anywhere in a block.
TEST(ByteSum, PiecesOfAnySizeGiveThePlainSum) {
  std::mt19937 random(20261221);
  std::vector<unsigned char> bytes(3 * 65536 + 12345);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  const uint8_t expected = PlainSum(bytes);
  ASSERT_NE(expected, 0);

  for (size_t piece : {size_t{1}, size_t{7}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{65536},
                       bytes.size()}) {
    logic::ByteSum sum;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      sum.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(sum.Value(), expected) << "pieces of " << piece;
  }

  logic::ByteSum uneven;
  for (size_t at = 0; at < bytes.size();) {
    const size_t piece = std::min<size_t>(random() % 9000, bytes.size() - at);
    uneven.Add(bytes.data() + at, piece);
    at += piece;
  }
  EXPECT_EQ(uneven.Value(), expected);
}

TEST(ByteSum, SumsOfPartsAddUpModulo256) {
  std::vector<unsigned char> high(5000, 0xff);
  logic::ByteSum a, b;
  a.Add(high.data(), 3000);
  b.Add(high.data() + 3000, 2000);
  a.AddSum(b.Value());
  EXPECT_EQ(a.Value(), PlainSum(high));
  logic::ByteSum empty;
  empty.Add(high.data(), 0);
  EXPECT_EQ(empty.Value(), 0);
}

}  // namespace
