/*
 * Tests parse_yaml_subset and unquote_scalar by comparing whole entry vectors with expected ones,
 * using Items for list values. The entries helper records a failure when parsing fails, but lets
 * the test go on with no entries. Block scalar cases check only the first entry, and rejection
 * cases compare the exact line returned as the error.
 */
#include "markdown/read/yaml_subset.hpp"

#include <gtest/gtest.h>

namespace vel::markdown {
namespace {

using Items = std::vector<std::string>;

std::vector<YamlEntry> entries(std::string_view text) {
  auto result = parse_yaml_subset(text);
  EXPECT_TRUE(result.has_value()) << text;
  return result.has_value() ? result.value() : std::vector<YamlEntry>{};
}

TEST(YamlSubset, ReadsKeysListsAndComments) {
  const std::vector<YamlEntry> expected = {
      {"title", std::string("My *doc*")},
      {"tags", Items{"a", "b"}},
      {"empty", Items{}},
      {"", std::string("no key")},
      {"h", std::string("# x")},
  };
  // Traced: "  -   b  " still joins tags after the comment and blank line, because only a non-item
  // line closes a pending key. ": no key" gives an empty key, and "# x" after a colon is a value,
  // since only a line starting with "#" is a comment.
  EXPECT_EQ(entries("---\ntitle:  My *doc*  \ntags:\n- a\n# between\n\n  -   b  \n"
                    "empty:\n: no key\nh: # x\n---\n"),
            expected);
}

TEST(YamlSubset, ListAtEndAndCarriageReturns) {
  const std::vector<YamlEntry> expected = {{"a", std::string("1")}, {"t", Items{"x"}}};
  EXPECT_EQ(entries("a: 1\r\nt:\r\n- x\r\n"), expected);
  // With no final line end, "k:" still becomes an empty list, closed after the loop.
  EXPECT_EQ(entries("k:"), (std::vector<YamlEntry>{{"k", Items{}}}));
}

// Folded example: with indent 2, the pieces "a", "", "b", " c" join as "a", then "\n" for the
// blank, then "b" with no space after a line end, then " " plus " c", giving "a\nb  c\n".
TEST(YamlSubset, BlockScalars) {
  const struct {
    std::string_view text;
    YamlBlockScalar value;
  } cases[] = {
      {"k: |\n  One\n  two\n", {"One\ntwo\n", false}},
      {"k: |-\n  One\n  two\n", {"One\ntwo\n", true}},
      {"k: >-\n  One\n  two\n", {"One two\n", true}},
      {"k: >\n  a\n\n  b\n   c\n", {"a\nb  c\n", false}},
      {"k: |+\n\n  a\n\n    b  \n", {"a\n\n  b\n", false}},
      {"k: |\n", {"\n", false}},
      {"k: |  \nnext: 1\n", {"\n", false}},
      // A blank line of wide white space is an empty piece, not a cut character.
      {"k: |\n  a\n\u3000\n  b\n", {"a\n\nb\n", false}},
  };
  for (const auto& c : cases) {
    const auto got = entries(c.text);
    ASSERT_FALSE(got.empty()) << c.text;
    EXPECT_EQ(got[0].key, "k");
    EXPECT_EQ(std::get<YamlBlockScalar>(got[0].value), c.value) << c.text;
  }
  // The first line that is neither blank nor indented ends the block and is read next.
  const std::vector<YamlEntry> expected = {{"k", YamlBlockScalar{"x\n", false}},
                                           {"n", std::string("1")}};
  EXPECT_EQ(entries("k: |\n  x\nn: 1\n"), expected);
  // A "|" followed by other characters is a plain value.
  EXPECT_EQ(entries("k: |x\n")[0].value, (YamlEntry{"k", std::string("|x")}.value));
}

TEST(YamlSubset, RejectsLinesOutsideTheSubset) {
  const struct {
    std::string_view text;
    std::string_view line;
  } cases[] = {
      {"- a\n", "- a"},
      {"  key: v  \n", "  key: v"},
      {"key: [a, b]\n", "key: [a, b]"},
      {"key: {a: b}\n", "key: {a: b}"},
      {"key: &x a\n", "key: &x a"},
      {"key: *x\n", "key: *x"},
      {"just text\n", "just text"},
      {"a: 1\n-\n", "-"},
      {"t:\n- a\nb: 1\n- c\n", "- c"},
  };
  for (const auto& c : cases) {
    const auto result = parse_yaml_subset(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    // The indented "  key: v  " is refused before its colon is read and comes back with trailing
    // spaces trimmed.
    EXPECT_EQ(result.error(), c.line);
  }
}

TEST(YamlSubset, UnquotesScalars) {
  EXPECT_EQ(unquote_scalar("\"a b\""), "a b");
  EXPECT_EQ(unquote_scalar("'true'"), "true");
  EXPECT_EQ(unquote_scalar("''"), "");
  EXPECT_EQ(unquote_scalar("'a\""), "'a\"");
  EXPECT_EQ(unquote_scalar("\""), "\"");
}

}  // namespace
}  // namespace vel::markdown
