/*
 * Tests the document writer end to end. Small helpers build AST nodes, and html() wraps blocks in
 * a document and writes it with write_html. Each test then compares the whole output or looks for
 * a substring in it. The tests cover empty and silent documents, how footnotes are numbered and
 * laid out with their backlinks, and the note search helpers. They also cover the numbering of
 * code blocks, cleaning of raw HTML, the choice between div and section, column widths, and the
 * nesting limit kMaxNesting, including how note bodies restart it.
 */
#include "html/write/document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ast/helpers.hpp"
#include "html/write/html_writer.hpp"
#include "html/write/render.hpp"

namespace vel::html {
namespace {

using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;

Inline str(std::string text) { return ast::Str{std::move(text)}; }
Inline note(Blocks blocks) { return ast::Note{std::move(blocks)}; }
Block para(Inlines inlines) { return ast::Para{std::move(inlines)}; }
Block plain(Inlines inlines) { return ast::Plain{std::move(inlines)}; }
// The classes go in the block's attributes, so a test can give the block a language class. With no
// classes it is rendered as a bare pre and code pair, as BackLinkPlacement expects.
Block code(std::string text, std::vector<std::string> classes = {}) {
  ast::CodeBlock block;
  block.attr->classes = std::move(classes);
  block.text = std::move(text);
  return block;
}
Inline raw_inline(std::string format, std::string text) {
  ast::RawInline raw;
  raw.format->text = std::move(format);
  raw.text = std::move(text);
  return raw;
}

// Uses the write_html overload without a budget, which the header declares cannot fail, so the
// tests compare plain strings.
std::string html(Blocks blocks) { return write_html(ast::document_from_blocks(std::move(blocks))); }

// An empty document writes a single "\n". A raw LaTeX block writes nothing in HTML output. When
// that block comes last it adds no line of its own, so the output ends right after "</p>\n".
TEST(Document, EmptyAndSilentLastBlock) {
  EXPECT_EQ(write_html(ast::empty_document()), "\n");
  EXPECT_EQ(write_xhtml(ast::empty_document()), "\n");
  EXPECT_EQ(html({para({str("a")}), ast::RawBlock{ast::Format{"latex"}, "x"}}), "<p>a</p>\n");
  EXPECT_EQ(html({ast::RawBlock{ast::Format{"latex"}, "x"}}), "\n");
}

// The two notes in the body are numbered 1 and 2 at their references. Note "three" sits inside
// note 1's body, so it gets 3 only after every note in the body. Each list item ends with a link
// back to its fnref. That link goes inside the last paragraph's <p> for a Para, and straight after
// the text for a Plain.
TEST(Document, NotesAreNumberedBreadthFirst) {
  const std::string out =
      html({para({str("a"), note({para({str("one"), note({para({str("three")})})})}),
                  note({plain({str("two")})})})});
  EXPECT_EQ(out,
            "<p>a<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\" role=\"doc-noteref\">"
            "<sup>1</sup></a><a href=\"#fn2\" class=\"footnote-ref\" id=\"fnref2\" "
            "role=\"doc-noteref\"><sup>2</sup></a></p>\n"
            "<section id=\"footnotes\" class=\"footnotes footnotes-end-of-document\" "
            "role=\"doc-endnotes\">\n<hr />\n<ol>\n"
            "<li id=\"fn1\"><p>one<a href=\"#fn3\" class=\"footnote-ref\" id=\"fnref3\" "
            "role=\"doc-noteref\"><sup>3</sup></a><a href=\"#fnref1\" class=\"footnote-back\" "
            "role=\"doc-backlink\">\u21A9\uFE0E</a></p></li>\n"
            "<li id=\"fn2\">two<a href=\"#fnref2\" class=\"footnote-back\" "
            "role=\"doc-backlink\">\u21A9\uFE0E</a></li>\n"
            "<li id=\"fn3\"><p>three<a href=\"#fnref3\" class=\"footnote-back\" "
            "role=\"doc-backlink\">\u21A9\uFE0E</a></p></li>\n"
            "</ol>\n</section>\n");
}

// An empty note, or one holding only a non-HTML raw block, gets an empty <li> with no backlink. A
// code block or rule cannot take the link inside it, so the link follows the block's closing line.
TEST(Document, BackLinkPlacement) {
  const std::string back =
      "<a href=\"#fnref1\" class=\"footnote-back\" role=\"doc-backlink\">\u21A9\uFE0E</a>";
  const std::string tail = "</ol>\n</section>\n";
  const struct {
    Blocks note_blocks;
    std::string item;
  } cases[] = {
      {{}, "<li id=\"fn1\"></li>\n"},
      {{ast::RawBlock{ast::Format{"latex"}, "x"}}, "<li id=\"fn1\"></li>\n"},
      {{code("x")}, "<li id=\"fn1\"><pre><code>x</code></pre>\n" + back + "</li>\n"},
      {{ast::HorizontalRule{}}, "<li id=\"fn1\"><hr />\n" + back + "</li>\n"},
  };
  // Each case renders a single note, so its item is always fn1 and only the tail of the output is
  // compared.
  for (const auto& c : cases) {
    const std::string out = html({para({note(c.note_blocks)})});
    EXPECT_TRUE(out.ends_with(c.item + tail)) << out;
  }
}

// The note search has to look inside image descriptions, table foot cells and figure captions. A
// note in any of them must be numbered before rendering starts.
TEST(Document, NoteCheckReachesEveryContainer) {
  EXPECT_FALSE(blocks_have_note({para({str("a")}), code("x")}));
  EXPECT_TRUE(inline_has_note(note({})));
  EXPECT_TRUE(inline_has_note(ast::Image{{}, {note({})}, {}}));
  EXPECT_FALSE(inline_has_note(str("a")));

  ast::Table table;
  // The note sits in a footer cell, the last part of a table to be searched.
  table.foot.rows.push_back(ast::Row{{}, {ast::Cell{{}, {}, 1, 1, {plain({note({})})}}}});
  EXPECT_TRUE(blocks_have_note({Block(Box<ast::Table>(table))}));

  ast::Figure figure;
  figure.caption->blocks.push_back(plain({note({})}));
  EXPECT_TRUE(blocks_have_note({figure}));

  // Short captions are never rendered, so a note there is not looked for.
  ast::Table short_caption;
  short_caption.caption.short_caption = Inlines{note({})};
  EXPECT_FALSE(blocks_have_note({Block(Box<ast::Table>(short_caption))}));
}

// A note in a figure's caption is walked before the figure's content.
TEST(Document, FigureCaptionNotesComeFirst) {
  ast::Figure figure;
  figure.caption->blocks.push_back(plain({str("c"), note({plain({str("caption")})})}));
  figure.blocks.push_back(plain({str("b"), note({plain({str("body")})})}));
  const std::string out = html({figure});
  EXPECT_NE(out.find("<li id=\"fn1\">caption"), std::string::npos) << out;
  EXPECT_NE(out.find("<li id=\"fn2\">body"), std::string::npos) << out;
}

TEST(Document, CodeNumbersCountNotesAtTheirReference) {
  // body: code, note(code, note(code)), code, note(code)
  const Blocks blocks = {
      code("a"),
      para({note({code("n1"), para({note({code("n3")})})})}),
      code("b"),
      para({note({code("n2")})}),
  };
  // Walk order numbers a=1, n1=2, n3=3, b=4, n2=5; rendering takes the body, then notes
  // 1, 2 and 3 in that order.
  EXPECT_EQ(collect_code_numbers(blocks), (std::vector<std::uint64_t>{1, 4, 2, 5, 3}));
  // A code block with an identifier is not numbered at all. The result holds one entry, the
  // id-less block, numbered 1.
  ast::CodeBlock named;
  named.attr->identifier = "x";
  EXPECT_EQ(collect_code_numbers({named, code("a")}), (std::vector<std::uint64_t>{1}));
}

TEST(Document, RawHtmlIsCleanedButNoteReferencesKeepTheirSpaces) {
  // The UTF-8 bytes of U+FFFD, the character every dropped control becomes.
  const std::string r = "\xEF\xBF\xBD";
  // The length 10 is given explicitly so that the embedded NUL is kept. The literal is 3 + 3 + 4
  // bytes.
  const Inlines content = {raw_inline("html", std::string("<b>\0\x01\x02</b>", 10))};
  EXPECT_EQ(html({para(content)}), "<p><b>" + r + r + r + "</b></p>\n");
  Inlines with_note = content;
  with_note.push_back(note({}));
  // The raw HTML block after the paragraph is cleaned the same way. It becomes U+FFFD on its own
  // line, just before the footnotes section.
  const std::string out = html({para(with_note), ast::RawBlock{ast::Format{"html"}, "\x02"}});
  // The note reference follows the cleaned raw inline directly, with no space added or removed
  // between them.
  EXPECT_TRUE(out.starts_with("<p><b>" + r + r + r + "</b><a href=\"#fn1\" class=\"footnote-ref\""))
      << out;
  EXPECT_NE(out.find("</p>\n" + r + "\n<section"), std::string::npos) << out;
  // Raw HTML inside a note body is cleaned too.
  EXPECT_NE(html({para({note({plain({raw_inline("html", "\x01")})})})}).find("fn1\">" + r),
            std::string::npos);
}

// Only HTML output turns a div that opens with an id-less header into that header's
// section; XHTML output writes a section only for the "section" class.
TEST(Document, SectionHeaderCandidateInHtmlAndXhtml) {
  // Builds a Div with id "d" whose first block is a level-1 header with an empty Attr.
  const auto div = [](std::vector<std::string> classes) {
    ast::Div d;
    d.attr->identifier = "d";
    d.attr->classes = std::move(classes);
    d.blocks = {ast::Header{1, {}, {str("T")}}, para({str("x")})};
    return ast::document_from_blocks({d});
  };
  // HTML drops the wrapper and moves the id onto the header only when the div has no class besides
  // "section". A class such as "intro" keeps a section element and leaves the header without an
  // id.
  const struct {
    std::vector<std::string> classes;
    std::string html;
    std::string xhtml;
  } cases[] = {
      {{"section"}, "<h1 id=\"d\">T</h1>\n<p>x</p>\n",
       "<section id=\"d\">\n<h1>T</h1>\n<p>x</p>\n</section>\n"},
      {{"section", "intro"},
       "<section id=\"d\" class=\"intro\">\n<h1>T</h1>\n<p>x</p>\n</section>\n",
       "<section id=\"d\" class=\"intro\">\n<h1>T</h1>\n<p>x</p>\n</section>\n"},
      {{"intro"}, "<section id=\"d\" class=\"intro\">\n<h1>T</h1>\n<p>x</p>\n</section>\n",
       "<div id=\"d\" class=\"intro\">\n<h1>T</h1>\n<p>x</p>\n</div>\n"},
      {{}, "<h1 id=\"d\">T</h1>\n<p>x</p>\n", "<div id=\"d\">\n<h1>T</h1>\n<p>x</p>\n</div>\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_html(div(c.classes)), c.html);
    EXPECT_EQ(write_xhtml(div(c.classes)), c.xhtml);
  }
}

// The widths are scaled to percent and saturated to the 64-bit range. NaN gives 0, 1e300 and -inf
// give the int64 limits, 0.29 gives 28.999… truncated to 28, and -0.005 gives -0.5 truncated to 0.
TEST(Document, ColumnWidthsSaturate) {
  const double widths[] = {std::nan(""), 1e300, -std::numeric_limits<double>::infinity(),
                           0.29, -0.005};
  ast::Table table;
  for (const double width : widths) {
    table.colspecs.push_back({ast::Alignment::AlignDefault, {width}});
  }
  const std::string out = html({Block(Box<ast::Table>(table))});
  EXPECT_EQ(out,
            "<table>\n<colgroup>\n<col style=\"width: 0%\" />"
            "\n<col style=\"width: 9223372036854775807%\" />"
            "\n<col style=\"width: -9223372036854775808%\" />"
            "\n<col style=\"width: 28%\" />\n<col style=\"width: 0%\" />"
            "\n</colgroup>\n</table>\n");
}

// Nesting beyond the limit is left out; a paragraph's inlines sit two levels down.
TEST(Document, NestingLimit) {
  // Wraps "x" in the given number of Emph levels inside a paragraph.
  const auto nested = [](int levels) {
    Inlines inlines = {str("x")};
    for (int i = 0; i < levels; ++i) inlines = {ast::Emph{std::move(inlines)}};
    return html({para(std::move(inlines))});
  };
  // With one more level the innermost list is skipped, so "x" disappears. The em elements around
  // it are still opened and closed.
  EXPECT_NE(nested(kMaxNesting - 2).find(">x<"), std::string::npos);
  const std::string cut = nested(kMaxNesting - 1);
  EXPECT_EQ(cut.find('x'), std::string::npos);
  EXPECT_TRUE(cut.ends_with("</em></em></p>\n"));
}

// A note's body counts depth from its own top, however deep its reference stands, so the
// note inside it is still found and numbered.
TEST(Document, NoteBodiesAreWalkedFromTheirOwnTop) {
  const auto quoted = [](Blocks blocks, int levels) {
    for (int i = 0; i < levels; ++i) blocks = {ast::BlockQuote{std::move(blocks)}};
    return blocks;
  };
  // The outer note's body is 20 block quotes deep, and its reference stands kMaxNesting - 5 quotes
  // deep. Counted together that would pass the limit by 15.
  const Blocks outer_note = quoted({para({str("outer"), note({para({str("inner")})})})}, 20);
  const std::string out = html(quoted({para({str("t"), note(outer_note)})}, kMaxNesting - 5));
  EXPECT_NE(out.find("t<a href=\"#fn1\""), std::string::npos);
  // The inner note is still numbered fn2, which shows that depth restarts at the note body.
  EXPECT_NE(out.find("<li id=\"fn2\"><p>inner"), std::string::npos);
}

}  // namespace
}  // namespace vel::html
