// Internals of the reStructuredText writer that the Python tests reach only indirectly:
// the layout pass, the trims, the escapes and the block-start guard.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"

#include "rst/render.hpp"

namespace vel::rst {
namespace {

using namespace std::literals;

std::string layout(std::string_view text) {
  std::string out;
  layout_rst(text, out);
  return out;
}

TEST(RstLayout, MarkersBecomeSpacesAndLineEndsAtTheLinesIndent) {
  const struct {
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {"a\0\0\0b"sv, "a   b"},
      {"a\1b"sv, "a\nb"},
      // No guess from the text: a marker-like start does not indent the continuation.
      {"#. a\1b"sv, "#. a\nb"},
      {"Dr. Smith\1went"sv, "Dr. Smith\nwent"},
      {"   x\1y\n  z\1w"sv, "   x\n   y\n  z\n  w"},
      {"\1"sv, "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(layout(c.input), c.output) << c.input;
}

TEST(RstText, TrimsAndWidths) {
  EXPECT_EQ(trim_markers_and_space("\0 \u00a0a b\1\n"sv), "a b");
  EXPECT_EQ(trim_markers("\0 a \1"sv), " a ");
  EXPECT_EQ(trim_end_markers_and_space(" a\0\u2003\1"sv), " a");
  EXPECT_EQ(text_width("ab\r\n\u00e9\u00e9\u00e9\n", CombiningColumn::None), 3u);
  EXPECT_EQ(text_width("x\u0301\n\u65e5", CombiningColumn::None), 2u);
  EXPECT_EQ(text_width("x\u0301\n\u65e5", CombiningColumn::Own), 2u);
  EXPECT_EQ(text_width("x\u0301y", CombiningColumn::Own), 3u);
  EXPECT_EQ(text_width("", CombiningColumn::None), 0u);
  EXPECT_EQ(one_line("a\1b\nc\0d"sv), "a b c d");
  EXPECT_EQ(break_soft_lines("a\1b", 3), "a\n   b");
}

// The containers' indentation applied at once gives what indenting each container's lines
// in turn, innermost first, gives.
TEST(RstIndents, ApplyAsEachContainerInTurn) {
  struct Span {
    std::size_t begin;
    std::size_t end;
    std::size_t indent;
    bool hangs;
  };
  const struct {
    std::string_view text;
    std::vector<Span> spans;
    std::string_view out;
  } cases[] = {
      // A line loses a carriage return and is indented unless that leaves it empty.
      {"a\r\n\r\n\r\r\nb\n", {{0, 9, 3, false}}, "   a\n\n   \r\n   b\n"},
      {"x\n\r\r\r\ny\n", {{0, 8, 3, false}, {0, 8, 3, false}}, "      x\n      \r\n      y\n"},
      {"p\n\nq\nr\n", {{3, 6, 3, false}}, "p\n\n   q\n   r\n"},
      // A list item's first line follows its marker; its soft breaks go on under its text,
      // the carriage returns before them stripped by the containers around the item.
      {"- a\1b\nc\n", {{0, 7, 2, true}}, "- a\n  b\n  c\n"},
      {"- a\1b\n", {{0, 6, 3, false}, {0, 6, 2, true}}, "   - a\n     b\n"},
      {"- a\r\1b\n", {{0, 7, 3, false}, {0, 7, 2, true}}, "   - a\n     b\n"},
      {"a\1b\n", {{0, 4, 3, false}}, "   a\1b\n"},
      // A container after an item's marker is indented where it begins.
      {"- q\n\nr\n", {{0, 7, 2, true}, {2, 7, 3, false}}, "-    q\n\n     r\n"},
      {"1. - x\1y\n", {{0, 9, 3, true}, {3, 9, 2, true}}, "1. - x\n     y\n"},
  };
  for (const auto& c : cases) {
    Budget budget = Budget::unlimited();
    RstState state;
    state.budget = &budget;
    for (const Span& span : c.spans) {
      IndentSpan indent;
      indent.begin = span.begin;
      indent.end = span.end;
      indent.indent = span.indent;
      indent.hangs = span.hangs;
      state.indents.push_back(indent);
    }
    std::string text(c.text);
    apply_indents(text, state);
    EXPECT_EQ(text, c.out) << c.text;
    EXPECT_TRUE(state.indents.empty());
  }
}

TEST(RstEscape, Text) {
  const struct {
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {"a*b", "a*b"},     {"*a", "\\*a"},   {"a*", "a\\*"},         {"a__b", "a\\__b"},
      {"a\\b", "a\\\\b"}, {"(*)", "(\\*)"}, {"snake_case", "snake_case"}, {"|x|", "\\|x\\|"},
      {"a\0*b"sv, "a\0\\*b"sv},
      // An escaped character shows a backslash to the one before it.
      {"ERR_*", "ERR\\_\\*"},   {"a*_b", "a*_b"},
      {"a_`", "a\\_\\`"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_rst_text(c.input), c.output) << c.input;
}

TEST(RstEscape, LiteralRoleAndUri) {
  EXPECT_EQ(escape_literal_role("a`b"), "a\\`b");
  EXPECT_EQ(escape_literal_role("`a"), "\\`a");
  EXPECT_EQ(escape_literal_role("a` b"), "a\\` b");
  EXPECT_EQ(escape_literal_role("a\\`"), "a\\\\\\`");
  EXPECT_EQ(escape_uri("a b\\c"), "a\\ b\\\\c");
  EXPECT_EQ(escape_uri(" a b\t\n"), "%20a\\ b%09%0A");
}

TEST(RstEscape, BlockStarts) {
  const struct {
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {"- a", "\\- a"},         {"-", "\\-"},           {"-a", "-a"},
      {"+\0a"sv, "\\+\0a"sv},   {"\u2022 a", "\\\u2022 a"}, {".. a", "\\.. a"},
      {"...", "..."},           {"1. a", "\\1. a"},     {"12) a", "\\12) a"},
      {"(iv) a", "\\(iv) a"},   {"#. a", "\\#. a"},     {"A. Smith", "\\A. Smith"},
      {"Dr. Smith", "Dr. Smith"}, {"mix.", "\\mix."},   {"1.5 m", "1.5 m"},
      {">>> x", "\\>>> x"},     {":name: x", "\\:name: x"}, {":a:", "\\:a:"},
      {":math:`x` b: c", ":math:`x` b: c"}, {": x: y", ": x: y"},
      {"----", "\\----"},       {"***\1b"sv, "***\1b"sv}, {"====\0\1b"sv, "\\====\0\1b"sv},
      {"\0a"sv, "\\\0a"sv},     {" [1]_", "\\ [1]_"},   {"\1- a"sv, "\1\\- a"sv},
      {"a\1-"sv, "a\1\\-"sv}, {"- a\n=====\0"sv, "\\- a\n\\=====\0"sv},
      {"a\1b\1-"sv, "a\1b\1-"sv}, {"a\1\\\\"sv, "a\1\\ \\\\"sv},
      {"a - b", "a - b"},       {"\\\\\\\\", "\\ \\\\\\\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_block_start(std::string(c.input)), c.output)
      << c.input;
}

}  // namespace
}  // namespace vel::rst
