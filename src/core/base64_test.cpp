/*
 * Checks that encoding gives the standard vectors, including three high bytes, that decoding each
 * text gives its bytes back, and how a line length breaks the text.
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace vel {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode_base64(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(decode_base64(c.text), std::string(c.bytes)) << c.text;
  }
}

TEST(Base64, BreaksLinesWhenAsked) {
  // With four characters a line, six bytes fill two lines, and five bytes end in a padded second
  // line.
  EXPECT_EQ(encode_base64("foobar", 4), "Zm9v\nYmFy");
  EXPECT_EQ(encode_base64("fooba", 4), "Zm9v\nYmE=");
  EXPECT_EQ(encode_base64("foo", 4), "Zm9v");
}

}  // namespace
}  // namespace vel
