#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "markdown/parse/test_examples.hpp"
#include "markdown/read/reader.hpp"
#include "markdown/write/internal.hpp"
#include "markdown/write/writer.hpp"

namespace vel::markdown {
namespace {

ast::Pandoc doc(ast::Blocks blocks) { return ast::document_from_blocks(std::move(blocks)); }

ast::Inlines words(std::string_view text) {
  ast::Inlines out;
  ast::text_to_inlines(text, out);
  return out;
}

ast::Block para(std::string_view text) { return ast::Para{words(text)}; }

TEST(NotebookCell, WritesMathBetweenDollarsAndOtherwiseAsGfm) {
  const ast::Pandoc math = doc({ast::Para{{ast::Math{ast::MathType::InlineMath, "x"},
                                           ast::Space{},
                                           ast::Math{ast::MathType::DisplayMath, "y^2"}}}});
  EXPECT_EQ(write_notebook_markdown(math), "$x$ $$y^2$$\n");
  EXPECT_EQ(write_gfm(math), "$`x`$ ``` math\ny^2\n```\n");
  const ast::Pandoc text = doc({ast::BulletList{{{ast::Plain{words("\u2612 a|b www.x")}}}}});
  EXPECT_EQ(write_notebook_markdown(text), "- [x] a\\|b www\\.x\n");
  EXPECT_EQ(write_notebook_markdown(doc({})), "");
}

TEST(NotebookCell, WrapsParagraphsAtTheWidthLessThePrefix) {
  const struct {
    ast::Blocks blocks;
    std::size_t width;
    std::string expected;
  } cases[] = {
      {{para("aaa bbb ccc ddd eee fff")}, 20, "aaa bbb ccc ddd eee\nfff\n"},
      {{para("a abcdefghijklmnopqrstuvwxyz b")}, 20, "a\nabcdefghijklmnopqrstuvwxyz\nb\n"},
      // The look-ahead keeps "-" off the start of a line, where it would open a list.
      {{para("foo bar - baz")}, 8, "foo\nbar -\nbaz\n"},
      // "> " takes two of the ten characters.
      {{ast::BlockQuote{{para("aaaa bbb cc")}}}, 10, "> aaaa bbb\n> cc\n"},
      {{para("a b c")}, 0, "a\nb\nc\n"},
      // Soft breaks are breakable spaces too; a header is never wrapped.
      {{ast::Para{{ast::Str{"aa"}, ast::SoftBreak{}, ast::Str{"bb"}}}}, 10, "aa bb\n"},
      {{ast::Header{1, {}, words("aaa bbb ccc")}}, 4, "# aaa bbb ccc\n"},
      // List items wrap inside their indent.
      {{ast::BulletList{{{ast::Plain{words("aaa bbb ccc")}}}}}, 9, "- aaa bbb\n  ccc\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_notebook_markdown_wrapped(doc(c.blocks), c.width), c.expected) << c.expected;
  }
}

TEST(WrapWords, FillsGreedilyByCharacters) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(wrap_words(std::string("\xC3\xA9\xC3\xA9\0bb", 7), 5), Lines{"\xC3\xA9\xC3\xA9 bb"});
  EXPECT_EQ(wrap_words("", 5), Lines{""});
  EXPECT_EQ(wrap_words(std::string("\0\0a", 3), 5), Lines{"a"});
  EXPECT_EQ(wrap_words(std::string("ab\0" "1.\0c", 7), 4), (Lines{"ab", "1. c"}));
}

TEST(TextUtilities, DestinationsFencesAndAutolinks) {
  EXPECT_EQ(link_destination("a b"), "<a b>");
  EXPECT_EQ(link_destination("x(1)"), "<x(1)>");
  EXPECT_EQ(link_destination("a<b"), "a\\<b");
  EXPECT_EQ(link_destination(""), "<>");
  EXPECT_TRUE(could_autolink("see www", '.'));
  EXPECT_FALSE(could_autolink("awww", '.'));
  EXPECT_TRUE(could_autolink("http", ':'));
  EXPECT_TRUE(could_autolink("(https", ':'));
  EXPECT_FALSE(could_autolink("xhttp", ':'));
  EXPECT_TRUE(could_autolink("me", '@'));
  EXPECT_FALSE(could_autolink("me ", '@'));
  EXPECT_FALSE(could_autolink("", '@'));
  EXPECT_FALSE(could_autolink("www", ','));
  EXPECT_EQ(longest_fence_line("a\n  ``` \n`````"), 5u);
  EXPECT_EQ(longest_fence_line("``a"), std::nullopt);
  EXPECT_EQ(longest_backtick_run("a``b```"), 3u);
  EXPECT_EQ(escape_attribute_value("a&lt;\"'>"), "a&amp;lt;&quot;'>");
  EXPECT_EQ(attribute_block({}), std::nullopt);
  EXPECT_EQ(attribute_block({"", {"x"}, {}}), "{.x}");
  EXPECT_EQ(attribute_block({"sec", {"a", "b"}, {{"k", "v"}}}), "{#sec .a .b k=\"v\"}");
}

TEST(Nesting, DeepTreesAreCutAtTheLimitNotTheStack) {
  ast::Blocks blocks{para("x")};
  for (int i = 0; i < 3000; ++i) {
    ast::Blocks outer;
    outer.emplace_back(ast::BlockQuote{std::move(blocks)});
    blocks = std::move(outer);
  }
  EXPECT_EQ(write_gfm(doc(std::move(blocks))).find('x'), std::string::npos);
  ast::Inlines inlines{ast::Str{"y"}};
  for (int i = 0; i < 3000; ++i) {
    ast::Inlines outer;
    outer.emplace_back(ast::Emph{std::move(inlines)});
    inlines = std::move(outer);
  }
  const std::string out = write_commonmark(doc({ast::Para{std::move(inlines)}}));
  EXPECT_EQ(out.find('y'), std::string::npos);
  EXPECT_TRUE(out.starts_with("*__"));
}

// Read as gfm, written as a notebook cell, read as gfm again: the same tree. Tables wait for
// their pipe form.
bool holds_table(const ast::Blocks& blocks) {
  std::vector<const ast::Blocks*> stack{&blocks};
  while (!stack.empty()) {
    const ast::Blocks* list = stack.back();
    stack.pop_back();
    for (const ast::Block& block : *list) {
      if (std::holds_alternative<Box<ast::Table>>(block)) return true;
      ast::for_each_child_list(
          block, [&](const ast::Blocks& child) { stack.push_back(&child); },
          [](const ast::Inlines&) {});
    }
  }
  return false;
}

void expect_notebook_round_trip(const std::string& text, const std::string& name) {
  auto before = read_gfm(text);
  if (!before || holds_table(before->blocks)) return;
  const std::string written = write_notebook_markdown(*before);
  auto after = read_gfm(written);
  ASSERT_TRUE(after) << name;
  EXPECT_TRUE(*after == *before) << name << "\n" << text << "\n---\n" << written;
}

TEST(NotebookCell, RoundTripsTheExampleSuites) {
  for (const char* suite : {"commonmark-0.31.2/spec.json", "gfm-0.29/spec.json",
                            "gfm-0.29/extensions.json", "gfm-0.29/smart_punct.json"}) {
    const auto examples =
        parse::testing::load_examples(std::string(VEL_DATA_DIR) + "/conformance/" + suite);
    ASSERT_FALSE(examples.empty()) << suite;
    for (const auto& e : examples) {
      expect_notebook_round_trip(e.markdown, std::string(suite) + " " + std::to_string(e.number));
    }
  }
}

TEST(NotebookCell, RoundTripsTheProse) {
  std::ifstream file(std::string(VEL_SOURCE_DIR) + "/bench/data/markdown-1mb.md");
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string text = buffer.str();
  ASSERT_FALSE(text.empty());
  std::size_t start = 0;
  int part = 0;
  while (start < text.size()) {
    std::size_t next = text.find("\n# ", start);
    next = next == std::string::npos ? text.size() : next + 1;
    expect_notebook_round_trip(text.substr(start, next - start), "part " + std::to_string(part++));
    start = next;
  }
  EXPECT_GT(part, 40);
}

}  // namespace
}  // namespace vel::markdown
