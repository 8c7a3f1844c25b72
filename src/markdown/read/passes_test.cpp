/*
 * Tests the Markdown reader's passes by running each one on small inputs and comparing the result
 * with the expected value. The passes covered are quote pairing, HTML tag scanning, HTML block
 * text, tag and span attributes, bracketed and raw spans, div grouping, and header identifiers.
 * Most tests keep a table of cases and loop over it with EXPECT_EQ, printing the input when a case
 * fails. The header test shares one IdCounts across two assign_header_ids calls to check that
 * numbering carries over between texts.
 */
#include <gtest/gtest.h>

#include "ast/debug_text.hpp"
#include "markdown/read/header_ids.hpp"
#include "markdown/read/html_tags.hpp"
#include "markdown/read/quotes.hpp"
#include "markdown/read/spans.hpp"

namespace vel::markdown {
namespace {

using namespace vel::ast;

// Builders that keep the expected trees short; raw marks its text with the "html" format, which
// the span grouping needs before it treats an inline as a tag.
Inline str(std::string text) { return Str{std::move(text)}; }
Inline raw(std::string text) { return RawInline{Box<Format>(Format{"html"}), std::move(text)}; }
Inline quoted(QuoteType type, Inlines inlines) { return Quoted{type, std::move(inlines)}; }
Inline span(Attr attr, Inlines inlines) { return Span{Box<Attr>(std::move(attr)), std::move(inlines)}; }
const Inline kSpace = Space{};

// Used only in failure messages: each inline's debug text followed by a space.
std::string show(const Inlines& inlines) {
  std::string out;
  for (const auto& inl : inlines) out += debug_text(inl) + " ";
  return out;
}

// Word-end fixing turns an opening quote that ends a word into a closing one, so "b“" before a
// space closes the quotation. A word that both opens and closes ("“”") does not pair within itself
// and looks ahead instead.
TEST(QuotePass, PairsQuotes) {
  const auto D = QuoteType::DoubleQuote;
  const auto S = QuoteType::SingleQuote;
  const struct {
    Inlines in;
    Inlines out;
  } cases[] = {
      // “a b”
      {{str("\u201Ca"), kSpace, str("b\u201D")}, {quoted(D, {str("a"), kSpace, str("b")})}},
      // A word ending with an opening quote before a space closes.
      {{str("\u201Ca"), kSpace, str("b\u201C"), kSpace, str("c")},
       {quoted(D, {str("a"), kSpace, str("b")}), kSpace, str("c")}},
      // Single quotes inside double quotes.
      {{str("\u201C\u2018a\u2019"), kSpace, str("b\u201D")},
       {quoted(D, {quoted(S, {str("a")}), kSpace, str("b")})}},
      // Unpaired.
      {{str("x\u201Cy")}, {str("x\u201Cy")}},
      // Two openings in a row: the first quotation ends at the second, which is dropped.
      {{str("\u201Ca"), kSpace, str("\u201Cb\u201D")},
       {quoted(D, {str("a"), kSpace}), str("b\u201D")}},
      // An empty pair in one word is not paired there.
      {{str("\u201C\u201D"), kSpace, str("x\u201D")},
       {quoted(D, {str("\u201D"), kSpace, str("x")})}},
      // Text around a quotation, other inlines carried along.
      {{str("a\u2018b\u2019c"), LineBreak{}}, {str("a"), quoted(S, {str("b")}), str("c"), LineBreak{}}},
  };
  for (const auto& c : cases) {
    // Depth 0 leaves the whole depth allowance for nested quotations.
    EXPECT_EQ(quote_pass(c.in, 0), c.out) << show(c.in);
  }
}

// Each match holds its start, its lower-cased name, the offset one past its '>', and whether it is
// a closing tag. In the first case the tag spans offsets 2 to 19, because the quoted '>' does not
// end it. Comments and processing instructions match with an empty name, and an unclosed comment
// does not hide the <b> after it.
TEST(HtmlTags, ScansTags) {
  const struct {
    std::string_view text;
    std::size_t from;
    std::optional<HtmlTagMatch> match;
  } cases[] = {
      {"a <DIV class='x>y'>b", 0, HtmlTagMatch{2, "div", 19, false}},
      {"</Span >", 0, HtmlTagMatch{0, "span", 8, true}},
      {"<!-- c --> x", 0, HtmlTagMatch{0, "", 10, false}},
      {"<?php x ?>", 0, HtmlTagMatch{0, "", 10, false}},
      {"<!-- open <b>", 0, HtmlTagMatch{10, "b", 13, false}},
      {"<1a> <-b> < a> <a", 0, std::nullopt},
      {"<a><b>", 1, HtmlTagMatch{3, "b", 6, false}},
      {"<h1-x\"q>\">", 0, HtmlTagMatch{0, "h1-x", 10, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(next_html_tag(c.text, c.from), c.match) << c.text;
  // Names are compared as given, so "DIV" is not a block tag; the scan above hands back
  // lower-cased names.
  EXPECT_TRUE(is_block_tag("div"));
  EXPECT_TRUE(is_block_tag("address"));
  EXPECT_TRUE(is_block_tag("warning"));
  EXPECT_FALSE(is_block_tag("span"));
  EXPECT_FALSE(is_block_tag("pre"));
  EXPECT_FALSE(is_block_tag("DIV"));
}

// The incremental scanner must agree with the one-shot scan from every offset. The texts mix
// quotes, comments and processing instructions that overlap one another.
TEST(HtmlTags, ScannerFindsWhatTheScanFinds) {
  const std::string_view texts[] = {
      "a <b c='>'> <!-- x --> <? y ?> </i>",
      "<a \"x <b> <!-- <? '<c>' <d\" e> <!-- -->",
      "<a '<b> \"<c>' d> ?> --> <e",
      "<!--<!-- --> <?<? ?> <x y='1\"' z=\"2'\">",
  };
  for (const std::string_view text : texts) {
    HtmlTagScanner scanner(text);
    // The offset runs up to and including the text's size, so a scan from the very end is checked
    // too.
    for (std::size_t from = 0; from <= text.size(); ++from) {
      EXPECT_EQ(scanner.next(from), next_html_tag(text, from)) << text << " from " << from;
    }
  }
}

// In these cases the third argument is the line the literal starts on, counting the lines from
// one, and the last argument says whether the block sits in a container.
TEST(HtmlTags, BlockTextKeepsTheLineEndOnlyAtTheDocumentEnd) {
  const SourceLines lines = {"<!-- a", "b", "", "  "};
  // Closed comment: the literal as it is.
  EXPECT_EQ(html_block_text("<!-- a -->\n", 2, 1, {"<!-- a -->"}, false), "<!-- a -->\n");
  // Unclosed, and text follows from the line after the literal's end: nothing added.
  EXPECT_EQ(html_block_text("<!-- a", 2, 1, lines, false), "<!-- a");
  // Unclosed, only blank lines from there: the block ran to the end; a line end is added.
  EXPECT_EQ(html_block_text("<!-- a\nb", 2, 1, lines, false), "<!-- a\nb\n");
  EXPECT_EQ(html_block_text("b\n\n", 2, 2, lines, false), "b\n\n\n");
  EXPECT_EQ(html_block_text("  ", 2, 4, lines, false), "  \n");
  // A literal ending with its line end is checked from its own last line.
  EXPECT_EQ(html_block_text("<!-- a\nb\n", 2, 1, lines, false), "<!-- a\nb\n");
  // In a container the end condition is not looked for.
  EXPECT_EQ(html_block_text("<!-- a -->", 2, 4, lines, true), "<!-- a -->\n");
  // The same comment outside a container, on the last line, is closed and stays as written.
  EXPECT_EQ(html_block_text("<!-- a -->", 2, 4, lines, false), "<!-- a -->");
  // Type 6 never stops at an end condition.
  EXPECT_EQ(html_block_text("<div>", 6, 4, lines, false), "<div>\n");
  // Type 1 looks for its end in the Unicode lower-cased text.
  EXPECT_EQ(html_block_text("<pre>\n</PRE>\n", 1, 1, {"<pre>", "</PRE>"}, false),
            "<pre>\n</PRE>\n");
}

// id and class are recognised in any case, and a later duplicate replaces the earlier one. Classes
// split on white space, and other names keep their case ("Lang"). A name without a value gets an
// empty one, and an unterminated quote takes the rest of the tag.
TEST(Attributes, TagAttributes) {
  const struct {
    std::string_view tag;
    Attr attr;
  } cases[] = {
      {"<div id=a class='b  c' data-x=\"1 2\" hidden>", {"a", {"b", "c"}, {{"data-x", "1 2"}, {"hidden", ""}}}},
      {"<DIV ID=x Class=y Lang = en/>", {"x", {"y"}, {{"Lang", "en"}}}},
      {"<span title='unterminated>", {"", {}, {{"title", "unterminated"}}}},
      {"<div id=a id=b class=c class=d>", {"b", {"d"}, {}}},
      {"<div>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tag_attributes(c.tag), c.attr) << c.tag;
}

// Parsing fails on a bare word, a lone '.' or '#', a key with no name, an unterminated quote, or
// text directly after a closing quote. Curly quotes may enclose a value, and the last '#' wins.
TEST(Attributes, SpanAttributes) {
  const struct {
    std::string_view text;
    std::optional<Attr> attr;
  } cases[] = {
      {"#h .note lang=en", Attr{"h", {"note"}, {{"lang", "en"}}}},
      {"", Attr{}},
      {"  ", Attr{}},
      {"#a #b", Attr{"b", {}, {}}},
      {"k=\"x y\" e= q='z'", Attr{"", {}, {{"k", "x y"}, {"e", ""}, {"q", "z"}}}},
      {"k=\u201Cx y\u201D", Attr{"", {}, {{"k", "x y"}}}},
      {"b", std::nullopt},
      {".", std::nullopt},
      {"#", std::nullopt},
      {"=v", std::nullopt},
      {"k=\"open", std::nullopt},
      {"k=\"a\"b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_span_attributes(c.text), c.attr) << c.text;
}

// The "smallcaps" class becomes SmallCaps, on its own or inside a Span holding the other
// attributes. A space between "]" and "{" prevents a span, and so does an attribute text that
// crosses a SoftBreak.
TEST(ExtendedInlinePass, BracketedSpans) {
  const struct {
    Inlines in;
    Inlines out;
  } cases[] = {
      {{str("[hello]{#h"), kSpace, str(".note"), kSpace, str("lang=en}")},
       {span({"h", {"note"}, {{"lang", "en"}}}, {str("hello")})}},
      {{str("[Small]{.smallcaps}")}, {SmallCaps{{str("Small")}}}},
      {{str("[Small]{.smallcaps"), kSpace, str(".x}")},
       {span({"", {"x"}, {}}, {SmallCaps{{str("Small")}}})}},
      {{str("[a]{}")}, {span({}, {str("a")})}},
      {{str("[a]{b}")}, {str("[a]{b}")}},
      {{str("[a]"), kSpace, str("{.x}")}, {str("[a]"), kSpace, str("{.x}")}},
      // The first "[" pairs with the first "]{".
      {{str("[a"), kSpace, str("[b]{.x}"), kSpace, str("c]{.y}")},
       {span({"", {"x"}, {}}, {str("a"), kSpace, str("[b")}), kSpace, str("c]{.y}")}},
      // Text around, a failed try, and an unclosed attribute text.
      {{str("x[y[z]{.c}w")}, {str("x"), span({"", {"c"}, {}}, {str("y[z")}), str("w")}},
      {{str("[a]{b}[c]{.d}")}, {str("[a]{b}"), span({"", {"d"}, {}}, {str("c")})}},
      {{str("[a]{.c"), SoftBreak{}, str("}")}, {str("[a]{.c"), SoftBreak{}, str("}")}},
  };
  for (const auto& c : cases) EXPECT_EQ(extended_inline_pass(c.in, 0), c.out) << show(c.in);
}

// Opening and closing tags match in any case, and a closing tag pairs with the latest open one.
// The final "<span>" has no partner and stays raw.
TEST(ExtendedInlinePass, GroupsRawSpans) {
  const Inlines in = {raw("<span class=a>"), str("x"), raw("<SPAN>"), str("y"), raw("</span>"),
                      raw("</Span>"), raw("<span>"), str("z")};
  const Inlines out = {span({"", {"a"}, {}}, {str("x"), span({}, {str("y")})}), raw("<span>"),
                       str("z")};
  EXPECT_EQ(extended_inline_pass(in, 0), out);
}

TEST(ExtendedInlinePass, DeepRawSpansStopGrouping) {
  // Levels beyond the limit stay raw instead of recursing further.
  for (const std::size_t depth : {kMaxGroupDepth, kMaxGroupDepth + 1}) {
    Inlines in;
    for (std::size_t i = 0; i < depth; ++i) in.push_back(raw("<span>"));
    in.push_back(str("x"));
    for (std::size_t i = 0; i < depth; ++i) in.push_back(raw("</span>"));
    Inlines result = group_span_inlines(in, 0);
    std::size_t levels = 0;
    const Inlines* level = &result;
    // Walks down while the list is a single Span, counting the levels that were grouped.
    while (level->size() == 1 && std::holds_alternative<Span>(level->front())) {
      level = &std::get<Span>(level->front()).inlines;
      ++levels;
    }
    EXPECT_EQ(levels, kMaxGroupDepth);
    // At kMaxGroupDepth the innermost list is just "x", so 2·0+1 = 1. One level deeper it is
    // "<span>", "x", "</span>", so 2·1+1 = 3.
    EXPECT_EQ(level->size(), 2 * (depth - kMaxGroupDepth) + 1);
  }
}

// A tag is recognised with surrounding spaces and in any case. The second "</div>" closes the
// outer div. The last "<div>" is never closed, so finish wraps the paragraph after it.
TEST(GroupDivBlocks, GroupsAndWrapsTheRest) {
  const auto raw_block = [](std::string text) -> Block { return RawBlock{Format{"html"}, std::move(text)}; };
  const Block para = Para{{str("p")}};
  const Blocks in = {raw_block(" <DIV class=x>\n"), para, raw_block("<div id=i>"), para,
                     raw_block("</Div>"), raw_block("</div>"), para, raw_block("<div>"), para};
  const Blocks out = {Div{Attr{"", {"x"}, {}}, {para, Div{Attr{"i", {}, {}}, {para}}}}, para,
                      Div{Attr{}, {para}}};
  DivGrouper grouper(0, true);
  for (const Block& block : in) grouper.push(block);
  EXPECT_EQ(grouper.finish(), out);
}

// GFM turns each space into a hyphen, including leading and trailing ones, drops other
// punctuation, and keeps '_' and '-'. The Markdown flavour trims, collapses spaces, keeps '.', and
// drops leading non-letters. It falls back to "section" when nothing is left, so "1. Intro"
// becomes "intro" and "123" becomes "section".
TEST(HeaderIds, Slugs) {
  const struct {
    std::string_view text;
    std::string_view gfm;
    std::string_view markdown;
  } cases[] = {
      {"Hello, World!", "hello-world", "hello-world"},
      {"a  b", "a--b", "a-b"},
      {"a.b", "ab", "a.b"},
      {"!!!", "", "section"},
      {"1. Intro", "1-intro", "intro"},
      {"123", "123", "section"},
      {"\u00DCber Uns", "\u00FCber-uns", "\u00FCber-uns"},
      {" x_y-z ", "-x_y-z-", "x_y-z"},
      {"\u00A9x", "x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slugify(c.text, MarkdownReadFlavour::Gfm), c.gfm) << c.text;
    EXPECT_EQ(slugify(c.text, MarkdownReadFlavour::Markdown), c.markdown) << c.text;
  }
}

// Explicit identifiers count as uses as well. The sequence generated "intro", generated "intro-1",
// explicit "intro" leaves the count at 3, so the next generated one is "intro-3". Duplicate
// explicit identifiers are left as they are.
TEST(HeaderIds, UniqueInDocumentOrder) {
  const auto header = [](std::string id, std::string text) -> Block {
    return Header{1, Attr{std::move(id), {}, {}}, {str(std::move(text))}};
  };
  Blocks blocks = {header("", "Intro"), BlockQuote{{header("", "Intro")}},
                   BulletList{{{header("intro", "x")}, {header("", "Intro")}}},
                   Div{{}, {header("a", "y"), header("a", "z")}},
                   DefinitionList{{DefinitionItem{{str("t")}, {{header("", "Intro")}}}}}};
  IdCounts counts;
  assign_header_ids(blocks, MarkdownReadFlavour::Gfm, counts);
  const auto id_of = [](const Block& b) { return std::get<Header>(b).attr->identifier; };
  EXPECT_EQ(id_of(blocks[0]), "intro");
  EXPECT_EQ(id_of(std::get<BlockQuote>(blocks[1]).blocks[0]), "intro-1");
  EXPECT_EQ(id_of(std::get<BulletList>(blocks[2]).items[0][0]), "intro");
  EXPECT_EQ(id_of(std::get<BulletList>(blocks[2]).items[1][0]), "intro-3");
  EXPECT_EQ(id_of(std::get<Div>(blocks[3]).blocks[0]), "a");
  EXPECT_EQ(id_of(std::get<Div>(blocks[3]).blocks[1]), "a");
  // A header inside a definition list's definitions gets no identifier.
  EXPECT_EQ(id_of(std::get<DefinitionList>(blocks[4]).items[0].definitions[0][0]), "");

  // Counts carried into a later text of the same document: generated identifiers go on from
  // them, explicit ones stay as written.
  Blocks later = {header("intro", "x"), header("", "Intro"), header("", "A")};
  assign_header_ids(later, MarkdownReadFlavour::Gfm, counts);
  EXPECT_EQ(id_of(later[0]), "intro");
  // After the first call "intro" was used four times; the explicit one here makes five, so the
  // generated one is "intro-5".
  EXPECT_EQ(id_of(later[1]), "intro-5");
  // The two explicit "a" identifiers counted two uses, hence "a-2".
  EXPECT_EQ(id_of(later[2]), "a-2");
}

}  // namespace
}  // namespace vel::markdown
