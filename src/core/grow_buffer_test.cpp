#include "core/grow_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vel {
namespace {

TEST(GrowBuffer, HoldsWhatWasAppendedAcrossManyGrowths) {
  GrowBuffer buffer;
  EXPECT_TRUE(buffer.view().empty());
  buffer.append("");
  EXPECT_TRUE(buffer.view().empty());
  std::string expected;
  // Pieces of every size up to past a megabyte, so that the buffer moves from the heap to
  // blocks of its own.
  for (std::size_t n = 0; expected.size() < (3u << 20); n = n * 2 + 1) {
    const std::string piece(n, static_cast<char>('a' + n % 26));
    buffer.append(piece);
    expected += piece;
    ASSERT_EQ(buffer.view(), expected);
  }
  buffer.release();
  EXPECT_TRUE(buffer.view().empty());
  buffer.append("again");
  EXPECT_EQ(buffer.view(), "again");
}

}  // namespace
}  // namespace vel
