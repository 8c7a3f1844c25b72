#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vel {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(TextLines, SplitAtLineFeedsKeepsEveryPiece) {
  const struct { std::string_view text; Pieces pieces; } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"\n\n", {"", "", ""}},
      {"a\r\nb", {"a\r", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_at_line_feeds(c.text), c.pieces) << c.text;
  EXPECT_EQ(split_at_byte(std::string_view("a\0\0b", 4), '\0'), (Pieces{"a", "", "b"}));
}

TEST(TextLines, SplitTextLinesDropsLineEndings) {
  const struct { std::string_view text; Pieces lines; } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\r\n", {""}},
      {"a\rb", {"a\rb"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text_lines(c.text), c.lines) << c.text;
}

TEST(TextTrim, UsesUnicodeWhiteSpace) {
  // U+3000 ideographic space and U+00A0 are White_Space; U+200B zero width space is not.
  EXPECT_EQ(trim("\u3000 a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_start(" \ta "), "a ");
  EXPECT_EQ(trim_end(" a\t\u2029"), " a");
  EXPECT_EQ(trim("\u200bx\u200b"), "\u200bx\u200b");
  EXPECT_EQ(trim(" \u3000 "), "");
}

TEST(ColumnWidth, WideTakeTwoCombiningNoneOrOne) {
  const struct {
    std::string_view text;
    std::size_t width, with_combining;
  } cases[] = {
      {"", 0, 0},
      {"ab", 2, 2},
      {"\u00e9", 1, 1},
      {"x\u0301", 1, 2},         // x and a combining acute
      {"\u65e5\u672c", 4, 4},    // two ideographs
      {"\U0001F389 ab", 5, 5},   // an emoji of wide width
      {"\u26a0\ufe0f", 2, 2},    // a neutral sign and a variation selector (class 0)
      {"\uff21\uff61", 3, 3},    // fullwidth A, halfwidth full stop
      {"\u304b\u3099", 3, 4},    // kana and a wide combining voiced mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column_width(c.text), c.width) << c.text;
    EXPECT_EQ(column_width(c.text, CombiningColumn::Own), c.with_combining) << c.text;
  }
}

TEST(ReplaceBytes, ChangesEveryByteOfOneValueAndNoOther) {
  using namespace std::string_literals;
  // Runs past eight bytes and across their edges, the bytes beside the one replaced (which
  // a borrow or carry between bytes would touch), and bytes with the high bit set.
  const struct {
    std::string text;
    char from;
    char to;
    std::string expected;
  } cases[] = {
      {""s, '\0', ' ', ""s},
      {"a\0b"s, '\0', ' ', "a b"s},
      {"\0\0\0\0\0\0\0\0\0"s, '\0', ' ', "         "s},
      {"\x01\0\x01\x80\0\xff\x01\x7f\0\x01"s, '\0', ' ',
       "\x01 \x01\x80 \xff\x01\x7f \x01"s},
      {"ab\001cdefg\001hij\001\001\002\000"s, '\001', '\n', "ab\ncdefg\nhij\n\n\002\000"s},
      {"\xfe\xff\xff\xfe\xff\x7f\xff\xff\xfe"s, '\xff', '\x01',
       "\xfe\x01\x01\xfe\x01\x7f\x01\x01\xfe"s},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    replace_bytes(text.data(), text.size(), {{c.from, c.to}});
    EXPECT_EQ(text, c.expected);
  }
  // Two changes at once, one's result being the other's byte: each byte changes once.
  std::string text = "a\000b\001c\000\000\001\001d\000"s;
  replace_bytes(text.data(), text.size(), {{'\0', '\001'}, {'\001', '\n'}});
  EXPECT_EQ(text, "a\001b\nc\001\001\n\nd\001"s);
}

TEST(MarkedRuns, EndAtTheLineEndOrTheNextSoftBreak) {
  using namespace std::string_literals;
  const std::string text = "ab\1cd\1\ne\0f\n\1g"s;
  std::size_t line_end = std::string_view::npos;
  // Walking every run as a layout pass does, the line's end kept from call to call.
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.size(); at = ends.back() + 1) {
    ends.push_back(end_of_marked_run(text, at, line_end));
  }
  EXPECT_EQ(ends, (std::vector<std::size_t>{2, 5, 6, 10, 11, 13}));
}

TEST(TextMarkers, FlattenAndSplit) {
  using namespace std::string_literals;
  EXPECT_EQ(flatten_markers("a\0b\1c\2"s), "a b c\2"s);
  EXPECT_EQ(split_at_markers("a\0\1b"s), (Pieces{"a", "", "b"}));
  EXPECT_EQ(split_at_markers(""), (Pieces{""}));
  EXPECT_EQ(split_at_markers("\1"), (Pieces{"", ""}));
}

TEST(FindUnquotedGt, SkipsQuotedValues) {
  EXPECT_EQ(find_unquoted_gt("a b='>' c=\">\">", 0), 13u);
  EXPECT_EQ(find_unquoted_gt("a>b>", 2), 3u);
  EXPECT_EQ(find_unquoted_gt("a b='>", 0), std::string_view::npos);  // quote left open
  EXPECT_EQ(find_unquoted_gt("", 0), std::string_view::npos);
}

TEST(XmlUnsafeChars, ControlsAndNonCharactersOnly) {
  using namespace std::string_view_literals;
  const struct { std::string_view text; std::size_t length; } cases[] = {
      {"\0"sv, 1}, {"\x01", 1}, {"\x0c", 1}, {"\x1f", 1}, {"\t", 0}, {"\n", 0}, {"\r", 0},
      {" ", 0}, {"\x7f", 0}, {"\xEF\xBF\xBE", 3}, {"\xEF\xBF\xBF", 3}, {"\xEF\xBF\xBD", 0},
      {"\xEF\xBF", 0},  // cut short: nothing to replace
      {"\xF4\x8F\xBF\xBF", 0},  // U+10FFFF is a character
  };
  for (const auto& c : cases) EXPECT_EQ(xml_unsafe_char_length(c.text, 0), c.length) << c.text;
}

TEST(UriScheme, LetterThenSchemeCharactersBeforeTheFirstColon) {
  const struct { std::string_view url; bool scheme; } cases[] = {
      {"mailto:a@b", true}, {"http://x", true}, {"a+b-c.d:x", true}, {"x1:", true},
      {"", false}, {":x", false}, {"1a:x", false}, {"file.txt", false}, {"a/b:c", false},
      {"#top", false}, {"a_b:c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_uri_scheme(c.url), c.scheme) << c.url;
}

TEST(SplitLength, UnitIsTheTrailingLettersAndPercent) {
  const struct {
    std::string_view text, number, unit;
  } cases[] = {
      {" 2.5in ", "2.5", "in"}, {"10", "10", ""}, {"50%", "50", "%"}, {"1e3px", "1e3", "px"},
      {"in", "", "in"},         {"", "", ""},     {"3 pt", "3 ", "pt"},
  };
  for (const auto& c : cases) {
    const LengthText got = split_length(c.text);
    EXPECT_EQ(got.number, c.number) << c.text;
    EXPECT_EQ(got.unit, c.unit) << c.text;
  }
}

}  // namespace
}  // namespace vel
