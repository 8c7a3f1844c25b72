#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace vel {
namespace {

TEST(Utf8, LossyCopyReplacesEachMaximalSubpart) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {"a\xC3\xA9" "b", "a\xC3\xA9" "b"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE0\xA0\x41", "\xEF\xBF\xBD" "A"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"x\xF0\x90\x80", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out = ">";
    append_utf8_lossy(out, c.input);
    EXPECT_EQ(out, ">" + std::string(c.expected)) << c.input;
  }
}

TEST(Utf16, DecodesEitherByteOrderAndRefusesBrokenUnits) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view big_endian;  // the little-endian case swaps each pair
    std::optional<std::string_view> expected;
  } cases[] = {
      {""sv, ""sv},
      {"\0<\0a\0>"sv, "<a>"sv},
      {"\x00\xE9\x20\xAC"sv, "\xC3\xA9\xE2\x82\xAC"sv},
      {"\xD8\x3D\xDE\x00"sv, "\xF0\x9F\x98\x80"sv},  // a surrogate pair
      {"\0a\0"sv, std::nullopt},                        // an odd length
      {"\xD8\x3D\0a"sv, std::nullopt},                 // a high surrogate alone
      {"\0a\xD8\x3D"sv, std::nullopt},                 // ... at the end
      {"\xDE\x00\0a"sv, std::nullopt},                 // a low surrogate first
  };
  for (const auto& c : cases) {
    std::string swapped(c.big_endian);
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    const auto expected = c.expected ? std::optional<std::string>(*c.expected) : std::nullopt;
    EXPECT_EQ(utf16_to_utf8(c.big_endian, true), expected);
    EXPECT_EQ(utf16_to_utf8(swapped, false), expected);
    // The length is known before the text is made.
    const auto size = expected ? std::optional<std::size_t>(expected->size()) : std::nullopt;
    EXPECT_EQ(utf16_utf8_size(c.big_endian, true), size);
    EXPECT_EQ(utf16_utf8_size(swapped, false), size);
  }
}

std::string check_text(std::string_view bytes) {
  auto error = check_utf8(bytes);
  return error ? utf8_error_text(*error) : "ok";
}

TEST(Utf8, ReportsTheMaximalSubpart) {
  const struct {
    std::string_view input;
    std::string_view message;
  } cases[] = {
      {"plain \xC3\xA9 text \xF0\x9F\x98\x80", "ok"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF4\x90", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE0\xA0\x41", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ab\xF0\x90\x80\x41", "invalid utf-8 sequence of 3 bytes from index 2"},
      {"\xE0\xA0", "incomplete utf-8 byte sequence from index 0"},
      {"x\xF0\x90\x80", "incomplete utf-8 byte sequence from index 1"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_text(c.input), c.message) << c.input;
}

TEST(Utf8, FindsAFaultAtEveryOffsetOfALongAsciiRun) {
  // Long ASCII runs are skipped in blocks; a fault or a valid sequence anywhere in or after
  // a block must still be seen at its exact index.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string text(40, 'a');
    text.insert(at, "\xC3\xA9");
    EXPECT_FALSE(check_utf8(text)) << at;
    text[at + 1] = 'b';
    const auto fault = check_utf8(text);
    ASSERT_TRUE(fault) << at;
    EXPECT_EQ(fault->valid_up_to, at);
    EXPECT_EQ(fault->error_len, 1u);
  }
}

TEST(Utf8, EncodesAndDecodesEveryLength) {
  for (char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    append_utf8(s, c);
    std::size_t pos = 0;
    EXPECT_EQ(next_char(s, pos), c);
    EXPECT_EQ(pos, s.size());
    EXPECT_EQ(count_chars(s), 1u);
    // Counted in words of eight bytes, two at a time and then the last few bytes: every
    // alignment of the character against a word, in texts of every length up to 41 bytes.
    for (std::size_t pad = 0; pad < 12; ++pad) {
      const std::string padded = std::string(pad, 'x') + s + s + std::string(pad, 'y');
      EXPECT_EQ(count_chars(padded), 2 * pad + 2) << pad;
      for (std::size_t tail = 0; tail < 25; ++tail) {
        const std::string text = std::string(pad, 'x') + s + std::string(tail, 'y') + s;
        EXPECT_EQ(count_chars(text), pad + tail + 2) << pad << ' ' << tail;
      }
    }
  }
}

TEST(Utf8, FirstAndLastCharacter) {
  EXPECT_EQ(first_char(""), std::nullopt);
  EXPECT_EQ(last_char(""), std::nullopt);
  EXPECT_EQ(first_char("a\u00e9"), U'a');
  EXPECT_EQ(last_char("a\u00e9"), U'\u00e9');
  EXPECT_EQ(first_char("\U0001F600b"), U'\U0001F600');
  EXPECT_EQ(last_char("\u20ac"), U'\u20ac');
}

}  // namespace
}  // namespace vel
