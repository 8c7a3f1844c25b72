/*
 * Tests for the AsciiDoc writer's pieces: marker layout, fence length, anchor names, inline
 * escaping, word characters, trailing line ends, column specs and the nesting limit. Most tests
 * run a table of cases through one function, printing the input with any failure so the failing
 * row can be found. The anchor test also checks that each name `make` returns passes `usable`.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "asciidoc/asciidoc_writer.hpp"
#include "asciidoc/render.hpp"
#include "ast/helpers.hpp"

namespace vel::asciidoc {
namespace {

using namespace std::string_view_literals;

// Each "\0" marker becomes one space. Each "\x01" becomes a line feed plus the leading spaces of
// the line it breaks: "  a\x01b" gives "  a\n  b", while " c\x01d" after a line feed keeps only
// that line's one space.
TEST(AsciidocLayout, ResolvesMarkersKeepingIndentation) {
  const struct {
    std::string_view marked;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"a\0b"sv, "a b"},
      {"a\0\0b"sv, "a  b"},
      {"a\x01" "b", "a\nb"},
      {"  a\x01" "b\n c\x01" "d", "  a\n  b\n c\n d"},
      {"\0a\x01" "b"sv, " a\nb"},   // a marker is no indentation
      {"\ta\x01" "b", "\ta\nb"},    // nor is a tab
      {"\x01\x01", "\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(layout_asciidoc(c.marked), c.out) << c.marked;
}

// The fence is one longer than the longest line made only of the fence character, and never
// shorter than four. "----" gives five; "--- x" is not such a line. "\r" is dropped before lines
// are measured, so "-----\r" gives six.
TEST(AsciidocBlocks, DelimiterOutgrowsLinesOfTheFence) {
  const struct {
    std::string_view text;
    char fence;
    std::string_view delimiter;
  } cases[] = {
      {"", '-', "----"},
      {"------\n", '-', "-------"},
      {"a\r\n-----\r\nb", '-', "------"},
      {"--- x\n----\n", '-', "-----"},
      {"____\n", '.', "...."},
      {"a\n_____\nb\n", '_', "______"},
  };
  for (const auto& c : cases) EXPECT_EQ(delimiter_for(c.text, c.fence), c.delimiter) << c.text;
}

TEST(AsciidocAnchors, InlineTextKeepsOnlySomeNames) {
  const struct {
    std::string_view id;
    bool usable;
    std::string_view made;
  } cases[] = {
      {"os.environ", true, "os-environ"},
      {"a_b", true, "a-b"},
      {"a:_b", true, "a-b"},
      {"_head_a", false, "head-a"},      // "_" first opens emphasis after "#" or "[["
      {"a_", false, "a"},                // "_" last closes it
      {"a-_b", false, "a-b"},
      {"a_.b", false, "a-b"},
      {"class.__init__", false, "class-init"},
      {"term-...", false, "term"},
      {"a--b", false, "a-b"},
      {":c", false, "c"},
      {"a b", false, "a-b"},
      {"9lives", false, "id-9lives"},
      {"\u00e9t\u00e9_1", true, "\u00e9t\u00e9-1"},
      {"...", false, "id"},
  };
  // `usable` says whether inline text keeps an id as written; `make` builds a name for one it
  // can't keep.
  const ast::AnchorRules& rules = anchor_rules();
  for (const auto& c : cases) {
    EXPECT_EQ(rules.usable(c.id), c.usable) << c.id;
    EXPECT_EQ(rules.make(c.id, 0), c.made) << c.id;
    // A made name must itself be usable, or inline text could mangle it again.
    EXPECT_TRUE(rules.usable(rules.make(c.id, 0))) << c.id;
    // For an ordinary id, n = 2 appends "-2" to the n = 0 name, e.g. "os-environ-2".
    EXPECT_EQ(rules.make(c.id, 2), std::string(c.made) + "-2") << c.id;
    EXPECT_TRUE(rules.usable(rules.make(c.id, 2))) << c.id;
  }
  // Ids of Asciidoctor's own page around the document are never names, nor made ones.
  for (const std::string_view id :
       {"header", "content", "footer", "footnotes", "toc", "preamble"}) {
    EXPECT_FALSE(rules.usable(id)) << id;
    // A page id always gets a number, shifted by one, so n = 0 gives "header-1" and never plain
    // "header".
    for (const std::size_t n : {0, 1}) {
      EXPECT_EQ(rules.make(id, n), std::string(id) + "-" + std::to_string(n + 1)) << id;
    }
  }
  // The trailing run of other characters is dropped with no "-", and the check for page ids is
  // case-sensitive, so "Header" stays unnumbered.
  EXPECT_EQ(rules.make("Header!", 0), "Header");
}

TEST(AsciidocInlines, EscapesSpecialRunsAndPlus) {
  const struct {
    std::string_view text;
    std::string_view escaped;
  } cases[] = {
      {"a_b", "a++_++b"},       {"[x]", "++[++x++]++"}, {"**", "++**++"},
      {"1+1", "1{plus}1"},      {"*+*", "++*++{plus}++*++"},
      {"}#^~ é", "}++#++^~ é"}, {"a\\|b", "a++\\|++b"},
      // What the replacements, the passthroughs and the links found in text would change.
      {"a--b", "a++--++b"},     {"--", "++--++"},       {"--x", "--x"},
      {"x -- y", "x ++--++ y"}, {"---", "---"},         {"-->", "--++>++"},
      {"$$x$$", "++$$++x++$$++"}, {"$5", "$5"},        {"(C) (TM)", "\\(C) \\(TM)"},
      {"see https://x.org", "see https++:++//x.org"}, {"a@b.org", "a++@++b.org"},
      {"@user", "@user"},       {"&copy; &#35; &x", "++&++copy; ++&#++35; &x"},
      // Pairs of "^" or "~" with no blank inside: the opening mark gets a backslash. One that
      // pairs with nothing after the last blank could pair with a mark after the text.
      {"H~2~O", "H\\~2~O"},   {"x^2^", "x\\^2^"},   {"~~", "++~~++"},
      {"~x~y~", "\\~x~y++~++"}, {"a^b~c^d~", "a\\^b\\~c^d~"}, {"a~ b~c", "a~ b++~++c"},
      {"^^^^^", "\\^^^++^^++"}, {"~_~", "\\~++_++~"},   {"2^10 and", "2^10 and"},
  };
  // Marks that could open formatting go into "++" passthroughs, "+" becomes "{plus}", and a "(C)"
  // replacement gets a backslash.
  for (const auto& c : cases) EXPECT_EQ(escape_asciidoc_text(c.text), c.escaped) << c.text;
  // Inside a macro's brackets no passthrough ends in "]".
  const struct {
    std::string_view text;
    std::string_view escaped;
  } bracketed[] = {
      {"a]b", "a&#93;b"}, {"[x]", "++[++x&#93;"}, {"_]_", "++_++&#93;++_++"}, {"]]", "&#93;&#93;"},
  };
  // With the second argument true, each "]" becomes "&#93;", since a "++" passthrough may not end
  // inside macro brackets.
  for (const auto& c : bracketed) {
    EXPECT_EQ(escape_asciidoc_text(c.text, true), c.escaped) << c.text;
  }
}

TEST(AsciidocInlines, WordCharacters) {
  // Letters and digits of any script count, as do the ASCII symbols listed here; a no-break space
  // does not.
  for (const char32_t c : U"aZ09$+<=>^|~\u00e9\u0663\u00b2\u4e00"sv) {
    EXPECT_TRUE(is_word_char(c)) << static_cast<unsigned>(c);
  }
  for (const char32_t c : U" ,.)(*_`-\u00a0\x01"sv) {
    EXPECT_FALSE(is_word_char(c)) << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(is_word_char(U'\0'));
  // The argument is optional; no character, as at the edge of a text, is not a word character.
  EXPECT_FALSE(is_word_char(std::nullopt));
}

// Only trailing line ends go. One stays after a " +" hard break, and a text ending in " +" gains
// one, so the break still ends a line.
TEST(AsciidocInlines, StripTrailingNewlinesKeepsHardBreak) {
  const struct {
    std::string_view text;
    std::string_view stripped;
  } cases[] = {{"a\n\n", "a"}, {"a +\n\n", "a +\n"}, {"+\n", "+"}, {" +", " +\n"}, {"", ""}};
  for (const auto& c : cases) {
    std::string text(c.text);
    strip_trailing_newlines(text);
    EXPECT_EQ(text, c.stripped) << c.text;
  }
}

// The width times 100 is rounded half away from zero, so 0.125 gives 13 and -0.125 gives -13. NaN
// gives 0, and infinities and 1e300 clamp to the 64-bit limits. "<", "^" or ">" comes first for
// left, center or right alignment.
TEST(AsciidocTables, ColumnSpecRoundsHalfAwayAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    ast::Alignment alignment;
    std::optional<double> width;
    std::string_view spec;
  } cases[] = {
      {ast::Alignment::AlignRight, 0.25, ">25%"},
      {ast::Alignment::AlignDefault, 0.5, "50%"},
      {ast::Alignment::AlignCenter, std::nullopt, "^"},
      {ast::Alignment::AlignDefault, std::nullopt, ""},
      {ast::Alignment::AlignLeft, 0.125, "<13%"},
      {ast::Alignment::AlignDefault, 0.3333, "33%"},
      {ast::Alignment::AlignDefault, 0.6667, "67%"},
      {ast::Alignment::AlignDefault, -0.125, "-13%"},
      {ast::Alignment::AlignDefault, nan, "0%"},
      {ast::Alignment::AlignDefault, inf, "9223372036854775807%"},
      {ast::Alignment::AlignDefault, -inf, "-9223372036854775808%"},
      {ast::Alignment::AlignDefault, 1e300, "9223372036854775807%"},
  };
  for (const auto& c : cases) {
    const ast::ColSpec spec{c.alignment, ast::ColWidth{c.width}};
    EXPECT_EQ(asciidoc_column_spec(spec), c.spec) << c.spec;
  }
}

// Nesting beyond the limit is left out; a paragraph's inlines sit two levels down, and each
// quote counts one level.
TEST(AsciidocDocument, NestingLimit) {
  const auto nested = [](int levels) {
    ast::Inlines inlines = {ast::Str{"x"}};
    for (int i = 0; i < levels; ++i) inlines = {ast::Emph{std::move(inlines)}};
    return write_asciidoc(ast::document_from_blocks({ast::Para{std::move(inlines)}}));
  };
  // One more emphasis level is the difference between keeping the text and dropping it.
  EXPECT_NE(nested(kMaxNesting - 2).find('x'), std::string::npos);
  EXPECT_EQ(nested(kMaxNesting - 1).find('x'), std::string::npos);

  ast::Blocks blocks = {ast::Para{{ast::Str{"deep"}}}};
  for (int i = 0; i < kMaxNesting; ++i) blocks = {ast::BlockQuote{std::move(blocks)}};
  const std::string quotes = write_asciidoc(ast::document_from_blocks(std::move(blocks)));
  EXPECT_EQ(quotes.find("deep"), std::string::npos);
  // Fences start at four and each outer one is one longer, so kMaxNesting quotes open with
  // kMaxNesting + 3 underscores. The quotes are all written; only the paragraph inside them is
  // dropped.
  EXPECT_TRUE(quotes.starts_with(std::string(kMaxNesting + 3, '_') + "\n"));
}

}  // namespace
}  // namespace vel::asciidoc
