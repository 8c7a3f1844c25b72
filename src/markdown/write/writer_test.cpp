/*
 * Tests the Markdown writer end to end, together with the text helpers it relies on. Builders
 * (doc, words, para, grid_of) make small trees, and each test compares the written text, or its
 * first line, with an exact expected string. The cases cover notebook cells, wrapping, link
 * destinations, the autolink test, span attributes, nesting limits and table widths. The
 * round-trip tests load the conformance suites from VEL_DATA_DIR and a prose file from
 * VEL_SOURCE_DIR. Each is read as gfm, written as a notebook cell and read again, and the two
 * trees must be equal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ast/helpers.hpp"
#include "markdown/parse/test_examples.hpp"
#include "markdown/read/reader.hpp"
#include "markdown/write/internal.hpp"
#include "markdown/write/writer.hpp"
#include "table/grid.hpp"

namespace vel::markdown {
namespace {

using table::grid_table_rule;

ast::Pandoc doc(ast::Blocks blocks) { return ast::document_from_blocks(std::move(blocks)); }

// Lets a test state a paragraph's inlines as one string by passing it through
// ast::text_to_inlines.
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
  // The leading ballot box becomes the "[x]" task marker. The pipe is escaped, and so is the
  // period after "www", because could_autolink sees "www" starting a word before '.'.
  EXPECT_EQ(write_notebook_markdown(text), "- [x] a\\|b www\\.x\n");
  // An empty document writes nothing at all, not even a line end.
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
    // Printing the expected text on failure tells which case of the table broke.
    EXPECT_EQ(write_notebook_markdown_wrapped(doc(c.blocks), c.width), c.expected) << c.expected;
  }
}

TEST(WrapWords, FillsGreedilyByCharacters) {
  using Lines = std::vector<std::string>;
  // Byte 0 is the breakable space, and width counts characters, not bytes: "éé bb" is 7 bytes but
  // 5 characters, so it fits a width of 5.
  EXPECT_EQ(wrap_words(std::string("\xC3\xA9\xC3\xA9\0bb", 7), 5), Lines{"\xC3\xA9\xC3\xA9 bb"});
  EXPECT_EQ(wrap_words("", 5), Lines{""});
  // Breakable spaces at the start are dropped rather than leaving an empty first line.
  EXPECT_EQ(wrap_words(std::string("\0\0a", 3), 5), Lines{"a"});
  // "ab 1." would take 5 characters against a width of 4, so the line breaks after "ab" and "1. c"
  // fills the second line exactly.
  EXPECT_EQ(wrap_words(std::string("ab\0" "1.\0c", 7), 4), (Lines{"ab", "1. c"}));
}

TEST(TextUtilities, DestinationsFencesAndAutolinks) {
  // A space or a parenthesis sets the bracket flag. A '<' is only backslash-escaped, and an empty
  // destination starts out bracketed.
  EXPECT_EQ(link_destination("a b"), "<a b>");
  EXPECT_EQ(link_destination("x(1)"), "<x(1)>");
  EXPECT_EQ(link_destination("a<b"), "a\\<b");
  EXPECT_EQ(link_destination(""), "<>");
  EXPECT_TRUE(could_autolink("see www", '.'));
  // "www" must start a word: in "awww" the 'a' before it is alphanumeric, so no autolink is
  // possible.
  EXPECT_FALSE(could_autolink("awww", '.'));
  EXPECT_TRUE(could_autolink("http", ':'));
  // A parenthesis before "https" is not alphanumeric, so "https" still starts a word.
  EXPECT_TRUE(could_autolink("(https", ':'));
  EXPECT_FALSE(could_autolink("xhttp", ':'));
  // For '@' only the last character counts: 'e' is alphanumeric, a space is not, and empty text
  // has none.
  EXPECT_TRUE(could_autolink("me", '@'));
  EXPECT_FALSE(could_autolink("me ", '@'));
  EXPECT_FALSE(could_autolink("", '@'));
  EXPECT_FALSE(could_autolink("www", ','));
  // Lines are trimmed of spaces and tabs first, so "  ``` " counts as 3 and "`````" as 5. A line
  // holding anything besides backticks, like "``a", is not a fence line.
  EXPECT_EQ(longest_fence_line("a\n  ``` \n`````"), 5u);
  EXPECT_EQ(longest_fence_line("``a"), std::nullopt);
  // Runs are counted separately and never summed: 2, then 3.
  EXPECT_EQ(longest_backtick_run("a``b```"), 3u);
  // Only '&', '"' and '<' are escaped. The '&' of an existing reference is escaped again, while
  // '\'' and '>' pass through.
  EXPECT_EQ(escape_attribute_value("a&lt;\"'>"), "a&amp;lt;&quot;'>");
  // With no identifier, no class and no kept key, there is no block to write.
  EXPECT_EQ(attribute_block({}), std::nullopt);
  EXPECT_EQ(attribute_block({"", {"x"}, {}}), "{.x}");
  EXPECT_EQ(attribute_block({"sec", {"a", "b"}, {{"k", "v"}}}), "{#sec .a .b k=\"v\"}");
}

// The tag form quotes a value with '"' unless the value holds one, then with '\''. It gives up
// when a value holds both quotes, when a class holds white space, when a value holds a control
// character, and when a key is id or class in any case or is not a raw attribute name.
TEST(TextUtilities, SpanAttributesInBracketsOrInATag) {
  const struct {
    ast::Attr attr;
    bool bracketed;
    std::optional<std::string> tag;
  } cases[] = {
      {{"a_b.c:d", {"x-y"}, {{"k", "v w"}}}, true, "<span id=\"a_b.c:d\" class=\"x-y\" k=\"v w\">"},
      // What inline syntax or smart punctuation would change, or a value's opening quote
      // would not open before.
      {{"_a", {}, {}}, false, "<span id=\"_a\">"},
      {{"a...", {}, {}}, false, "<span id=\"a...\">"},
      {{"", {"a--b"}, {}}, false, "<span class=\"a--b\">"},
      {{"", {}, {{"k", ""}}}, false, "<span k=\"\">"},
      {{"", {}, {{"k", "(v"}}}, false, "<span k=\"(v\">"},
      {{"", {}, {{"k", "a  b"}}}, false, "<span k=\"a  b\">"},
      {{"", {}, {{"k", "a\u201Cb"}}}, false, "<span k=\"a\u201Cb\">"},
      {{"", {}, {{".k", "v"}}}, false, std::nullopt},
      // Neither form reads these back: they stay in brackets.
      {{"a\"b'c", {}, {}}, false, std::nullopt},
      {{"", {"a b"}, {}}, false, std::nullopt},
      {{"", {}, {{"ID", "v"}}}, true, std::nullopt},
      {{"", {}, {{"k", "a\nb"}}}, false, std::nullopt},
      {{"", {}, {{"k", "a'b"}}}, false, "<span k=\"a'b\">"},
      {{"", {}, {{"k", "a\"b"}}}, false, "<span k='a\"b'>"},
  };
  for (const auto& c : cases) {
    // Every case has a class or a key that attribute_block keeps, so the dereference always finds
    // a block to print.
    EXPECT_EQ(bracketed_attributes_read_back(c.attr), c.bracketed) << *attribute_block(c.attr);
    EXPECT_EQ(raw_span_tag(c.attr), c.tag) << *attribute_block(c.attr);
  }
}

// 3000 nested quotes would exhaust the stack if each level recursed. The writer stops at its
// nesting limit, so the innermost "x" never appears.
TEST(Nesting, DeepTreesAreCutAtTheLimitNotTheStack) {
  ast::Blocks blocks{para("x")};
  for (int i = 0; i < 3000; ++i) {
    ast::Blocks outer;
    outer.emplace_back(ast::BlockQuote{std::move(blocks)});
    blocks = std::move(outer);
  }
  EXPECT_EQ(write_gfm(doc(std::move(blocks))).find('x'), std::string::npos);
  // Each level holds a word, so that the levels written show in the output: an emphasis
  // left empty by the cut writes nothing.
  ast::Inlines inlines{ast::Str{"y"}};
  for (int i = 0; i < 3000; ++i) {
    ast::Inlines outer;
    ast::Inlines level;
    level.emplace_back(ast::Str{"a"});
    for (ast::Inline& inline_ : inlines) level.push_back(std::move(inline_));
    outer.emplace_back(ast::Emph{std::move(level)});
    inlines = std::move(outer);
  }
  // Each level prepends "a" to its inner level, so the emphases written show up as a run of a's;
  // "y" sits below the cut.
  const std::string out = write_commonmark(doc({ast::Para{std::move(inlines)}}));
  EXPECT_EQ(out.find('y'), std::string::npos);
  // An emphasis inside another shows nothing more: its words join the outer one's.
  EXPECT_TRUE(out.starts_with("*aaa"));
  EXPECT_GT(std::count(out.begin(), out.end(), 'a'), 100);
}

// A one-row table whose cells hold texts of the given lengths and a second, empty Plain, so
// that it is written as a grid table.
ast::Block grid_of(const std::vector<std::size_t>& lengths,
                   std::vector<std::optional<double>> fractions = {}) {
  auto table = std::make_unique<ast::Table>();
  ast::Row row;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    ast::ColSpec spec;
    if (i < fractions.size()) spec.width.width = fractions[i];
    table->colspecs.push_back(spec);
    // Words of up to four letters, so that a column narrower than its text wraps it.
    ast::Inlines words;
    // Texts are split into words every five characters: length 8 gives "xxxx" at 0 and "xxx" at 5,
    // eight letters in all.
    for (std::size_t at = 0; at < lengths[i]; at += 5) {
      if (at > 0) words.emplace_back(ast::Space{});
      words.emplace_back(ast::Str{std::string(std::min<std::size_t>(4, lengths[i] - at), 'x')});
    }
    ast::Cell cell;
    cell.blocks.emplace_back(ast::Plain{std::move(words)});
    // The second, empty Plain gives the cell two blocks, which is what makes the writer choose a
    // grid table.
    cell.blocks.emplace_back(ast::Plain{});
    row.cells.push_back(std::move(cell));
  }
  table->bodies.push_back(ast::TableBody{{}, 0, {}, {std::move(row)}});
  return ast::Block{Box<ast::Table>(std::move(*table))};
}

// Without a line end, find returns npos and the whole text is kept.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(GridTable, SharesTheLineFairly) {
  const ast::Blocks blocks{grid_of({8, 48, 58})};
  const auto rule = [](std::vector<std::size_t> widths) {
    return grid_table_rule(widths, '-', nullptr);
  };
  // The 8-letter column gets 10 and the two long ones share the rest at 29 each. The check below
  // shows that this rule is exactly 72 wide.
  EXPECT_EQ(first_line(write_markdown(blocks, MarkdownWriteFlavour::Markdown, std::nullopt, 72)),
            rule({10, 29, 29}));
  EXPECT_EQ(rule({10, 29, 29}).size(), 72u);
  // The one extra column of line width goes to the last column.
  EXPECT_EQ(first_line(write_markdown(blocks, MarkdownWriteFlavour::Markdown, std::nullopt, 73)),
            rule({10, 29, 30}));
  // Narrow columns keep their natural width and the table its natural size.
  EXPECT_EQ(first_line(write_pandoc_markdown(doc({grid_of({1, 2})}))), rule({3, 4}));
}

TEST(GridTable, RelativeWidthsAreBoundedByTheLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<std::optional<double>> fractions;
    std::vector<std::size_t> widths;
  } cases[] = {
      {{0.3}, {71}},
      {{0.25, std::nullopt}, {17, 53}},
      // A column left no width is widened to hold its letter.
      {{1e300, 0.5}, {70, 3}},
      {{inf, std::nullopt}, {70, 3}},
      {{nan, 0.5}, {3, 70}},
      {{-1.0, 0.5}, {3, 70}},
  };
  // Every column holds a single letter, so only the fractions decide the widths. A huge, infinite,
  // NaN or negative fraction is bounded, and the other column keeps at least 3.
  for (const auto& c : cases) {
    const std::string out =
        write_pandoc_markdown(doc({grid_of(std::vector<std::size_t>(c.fractions.size(), 1),
                                           c.fractions)}));
    EXPECT_EQ(first_line(out), grid_table_rule(c.widths, '-', nullptr)) << out;
  }
}

TEST(MultilineTable, UsesTheRelativeWidthsAloneWhenWrapping) {
  auto table = std::make_unique<ast::Table>();
  table->colspecs.resize(2);
  table->colspecs[0].width.width = 0.25;
  ast::Row row;
  for (const char* text : {"a b", "c d"}) {
    ast::Cell cell;
    cell.blocks.push_back(para(text));
    row.cells.push_back(std::move(cell));
  }
  table->bodies.push_back(ast::TableBody{{}, 0, {}, {std::move(row)}});
  const ast::Blocks blocks{ast::Block{Box<ast::Table>(std::move(*table))}};
  // The default column has width 0: each word of its cells stands on a line of its own, and
  // the column is widened to hold the longest.
  EXPECT_EQ(write_markdown(blocks, MarkdownWriteFlavour::Markdown, 40, 72),
            "  ----------------- -\n  a b               c\n                    d\n\n"
            "  ----------------- -\n");
  // Without wrapping, the second column takes the natural width of "c d".
  EXPECT_EQ(write_markdown(blocks, MarkdownWriteFlavour::Markdown, std::nullopt, 72),
            "  ----------------- -----\n  a b               c d\n\n  ----------------- -----\n");
}

TEST(GridTable, NestingDeepTablesEndsInHtml) {
  // Built here: JSON input cannot nest this deep within its own limits.
  ast::Blocks content{para("core")};
  for (int i = 0; i < 60; ++i) {
    auto table = std::make_unique<ast::Table>();
    table->colspecs.emplace_back();
    ast::Cell cell;
    cell.blocks.push_back(para("x"));
    for (ast::Block& block : content) cell.blocks.push_back(std::move(block));
    ast::Row row;
    row.cells.push_back(std::move(cell));
    table->bodies.push_back(ast::TableBody{{}, 0, {}, {std::move(row)}});
    content.clear();
    content.emplace_back(Box<ast::Table>(std::move(*table)));
  }
  const std::string out = write_pandoc_markdown(doc(std::move(content)));
  // Grids nest four deep but never five: deeper tables are written as HTML, and "core" still
  // appears.
  EXPECT_NE(out.find("| | | | +"), std::string::npos);
  EXPECT_EQ(out.find("| | | | | +"), std::string::npos);
  EXPECT_NE(out.find("<table>"), std::string::npos);
  EXPECT_NE(out.find("core"), std::string::npos);
}

TEST(GridTable, MeasuringLeavesNoNoteBehind) {
  ast::Blocks blocks{grid_of({1})};
  auto& cell = std::get<Box<ast::Table>>(blocks[0])->bodies[0].body[0].cells[0];
  cell.blocks[0] = ast::Plain{{ast::Str{"a"}, ast::Note{{para("n")}}}};
  const std::string out = write_pandoc_markdown(doc(std::move(blocks)));
  // Measuring a cell before writing it must not number its note. The note stays [^1], no [^2]
  // appears, and its text ends the document.
  EXPECT_NE(out.find("| a[^1]"), std::string::npos) << out;
  EXPECT_EQ(out.find("[^2]"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\n[^1]: n\n")) << out;
}

// Read as gfm, written as a notebook cell, read as gfm again: the same tree.
void expect_notebook_round_trip(const std::string& text, const std::string& name) {
  auto before = read_gfm(text);
  // Examples that the gfm reader rejects are skipped rather than failed.
  if (!before) return;
  const std::string written = write_notebook_markdown(*before);
  auto after = read_gfm(written);
  // The written cell must itself be readable as gfm before the trees are compared.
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
      // The suite path and example number name a failing example.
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
    // Splitting just after the line feed keeps it with the previous part, so each later part
    // starts with its "# " heading.
    next = next == std::string::npos ? text.size() : next + 1;
    expect_notebook_round_trip(text.substr(start, next - start), "part " + std::to_string(part++));
    start = next;
  }
  // More than 40 parts shows that the file was found and split, not passed whole.
  EXPECT_GT(part, 40);
}

}  // namespace
}  // namespace vel::markdown
