// The output of a document holding every block and inline kind must parse strictly: the
// XHTML form with an XML parser, the HTML form with an HTML5 parser in strict mode. Both
// parsers are Python's (xml.dom.minidom, html5lib), run on files this test writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ast/helpers.hpp"
#include "html/write/html_writer.hpp"

namespace vel::html {
namespace {

using namespace ast;

// Shorthand builders that move their arguments into AST nodes, so the fixture below reads as a
// tree instead of nested aggregate initializers.
Inline str(std::string t) { return Str{std::move(t)}; }
// Returns the inlines text_to_inlines makes of text, so headings and plain blocks get words and
// spaces as separate nodes.
Inlines words(std::string_view text) {
  Inlines out;
  text_to_inlines(text, out);
  return out;
}
// The classes and key-value pairs default to empty, so attr("x") gives a bare identifier.
Attr attr(std::string id, std::vector<std::string> classes = {},
          std::vector<std::pair<std::string, std::string>> pairs = {}) {
  return Attr{std::move(id), std::move(classes), std::move(pairs)};
}
Block para(Inlines i) { return Para{std::move(i)}; }
Block plain(Inlines i) { return Plain{std::move(i)}; }
Block code_block(std::string text, Attr a = {}) { return CodeBlock{std::move(a), std::move(text)}; }
Block header(std::int64_t level, Attr a, Inlines i) {
  return Header{level, std::move(a), std::move(i)};
}
Block div(Attr a, Blocks b) { return Div{std::move(a), std::move(b)}; }
Inline note(Blocks b) { return Note{std::move(b)}; }
// RawInline starts from its default and then gets its format text and content; the format is
// reached through ->.
Inline raw(std::string format, std::string text) {
  RawInline r;
  r.format->text = std::move(format);
  r.text = std::move(text);
  return r;
}
// The title defaults to empty; both the attributes and the target are boxed.
Inline link(Inlines i, std::string url, std::string title = {}, Attr a = {}) {
  return Link{Box<Attr>(std::move(a)), std::move(i),
              Box<Target>(Target{std::move(url), std::move(title)})};
}
// Every image gets the title "t", so each one writes a title attribute next to its alt text.
Inline image(Inlines i, std::string url, Attr a = {}) {
  return Image{Box<Attr>(std::move(a)), std::move(i), Box<Target>(Target{std::move(url), "t"})};
}
Inline code(std::string text, Attr a = {}) {
  return Code{Box<Attr>(std::move(a)), std::move(text)};
}
Inline math(MathType type, std::string tex) { return Math{type, std::move(tex)}; }
// A cell with default alignment that spans rows by cols, both 1 unless given.
Cell cell(Blocks b, std::int64_t rows = 1, std::int64_t cols = 1) {
  return Cell{{}, Alignment::AlignDefault, rows, cols, std::move(b)};
}
Row row(std::vector<Cell> cells) { return Row{{}, std::move(cells)}; }

// Builds one document holding every block and inline kind. Its text needs escaping in content,
// attributes and link targets (ampersands, angle brackets, quotes), and its nodes nest where
// output is easy to get wrong: a note inside a note, a link inside a link, notes inside a link, a
// table cell and a list, and a code block inside a note.
Blocks every_kind() {
  // The second citation's identifier holds an ampersand and a double quote, which must be escaped
  // wherever it is written into an attribute.
  std::vector<Citation> citations(2);
  citations[0].citation_id = "one";
  citations[1].citation_id = "t&o\"";
  const Inlines inlines = {
      str("a&b<c>\"'\x01"), Space{}, Emph{{str("em")}}, Underline{{str("u")}},
      Strong{{str("strong")}}, Strikeout{{str("del")}}, Superscript{{str("sup")}},
      Subscript{{str("sub")}}, SmallCaps{{str("sc")}}, SoftBreak{},
      Quoted{QuoteType::DoubleQuote, {str("dq")}}, Quoted{QuoteType::SingleQuote, {str("sq")}},
      Cite{Box<std::vector<Citation>>(citations), {str("[cite]")}},
      code("x<y", attr("c1", {"haskell"}, {{"k", "v"}})), code("plain"), LineBreak{},
      math(MathType::InlineMath, "x^2 + y_1"), math(MathType::DisplayMath, ""),
      raw("html", "<kbd>k</kbd>"), raw("latex", "\\relax"),
      link({str("outer"), Space{}, link({str("inner")}, "#in", "", attr("i1"))},
           "http://x/?a=1&b=2", "title \"t\"",
           attr("l1", {"c"}, {{"rel", "next"}, {"my key", "v"}})),
      image({str("alt"), Space{}, Emph{{str("text")}}}, "img.png", attr("", {"pic"})),
      note({para({str("note"), note({plain({str("nested")})})}),
            code_block("n = 1", attr("", {"py"}))}),
      Span{Box<Attr>(attr("s1", {"a", "b"}, {{"title", "t"}, {"data-x", "1"}, {"odd=key", "v"}})),
           {str("span")}},
  };

  Table table;
  table.attr = attr("t1");
  table.caption.blocks = {plain({str("caption")})};
  // The columns are aligned left, right and center, and the third has no width, so cells without
  // their own alignment take one of each.
  table.colspecs = {{Alignment::AlignLeft, {0.25}}, {Alignment::AlignRight, {0.25}},
                    {Alignment::AlignCenter, {}}};
  // The third head cell has no blocks and must still produce a well-formed th.
  table.head.rows = {row({cell({plain({str("h1")})}), cell({plain({str("h2")})}), cell({})})};
  TableBody body;
  body.head = {row({cell({plain({str("bh")})}, 1, 3)})};
  // The first body row has a cell spanning two rows and one spanning two columns, so the layout
  // must place the second row's two cells beside the rowspan.
  body.body = {row({cell({para({str("a")})}, 2), cell({plain({str("b")})}, 1, 2)}),
               row({cell({plain({str("c"), note({plain({str("in cell")})})})}), cell({})})};
  table.bodies = {body};
  table.foot.rows = {row({cell({plain({str("f")})}, 1, 3)})};

  // The caption text matches the image's alt text "alt"; the test expects aria-hidden="true">alt<
  // in the HTML, which this figure is there to reach.
  Figure aria;
  aria.attr = attr("fig");
  aria.caption->blocks = {plain({str("alt")})};
  aria.blocks = {plain({image({str("alt")}, "f.png")})};
  // A figure with no identifier whose caption and content are paragraphs rather than plain blocks.
  Figure other;
  other.caption->blocks = {para({str("other")})};
  other.blocks = {para({str("content")})};

  // Covers headings of every level from 1 to 6, and code blocks with an identifier and attributes,
  // with numberLines and with no identifier. It also has raw blocks in two formats, an ordered
  // list starting at 3 in upper-alpha style, an example list, task items checked and unchecked as
  // Plain and as Para, an empty list item, section Divs and an empty Div.
  return {
      header(1, attr("top", {"title"}, {{"number", "1"}}), words("Every kind")),
      para(inlines),
      plain(words("plain text")),
      LineBlock{{words("line one"), {str("line two")}}},
      code_block("a < b\n", attr("cb", {"text"}, {{"k", "v"}})),
      code_block("def f(x):\n    return 'y'  # c\n", attr("", {"python", "numberLines"})),
      code_block("fn main() {}\n", attr("", {"rust"})),
      RawBlock{Format{"html"}, "<aside>raw</aside>"},
      RawBlock{Format{"latex"}, "\\relax"},
      BlockQuote{{para({str("quoted")})}},
      OrderedList{{3, ListNumberStyle::UpperAlpha, ListNumberDelim::Period},
                  {{plain({str("a")})}, {para({str("b")}), para({str("c")})}}},
      OrderedList{{1, ListNumberStyle::Example, ListNumberDelim::DefaultDelim},
                  {{plain({str("ex")})}}},
      BulletList{{{plain({str("\u2612"), Space{}, str("done")})},
                  {para({str("\u2610"), Space{}, str("todo")})}}},
      BulletList{{{plain({str("x")}), BulletList{{{plain({str("y")})}}}}, {}}},
      DefinitionList{{DefinitionItem{{str("term")}, {{para({str("def")})}, {plain({str("d2")})}}}}},
      HorizontalRule{},
      Block(Box<Table>(table)),
      aria,
      other,
      div(attr("sec", {"section"}), {header(2, {}, {str("Section")}), para({str("body")})}),
      div(attr("", {"section", "intro"}),
          {header(3, attr("", {"h"}), {str("Intro")}), para({str("x")})}),
      div(attr("d", {"note"}, {{"role", "note"}}), {para({str("in div")})}),
      div({}, {}),
      header(4, {}, {str("h4")}), header(5, {}, {str("h5")}), header(6, {}, {str("h6")}),
      para({str("last"), note({BulletList{{{plain({str("listed")})}}}})}),
  };
}

void write_file(const std::string& path, const std::string& text) {
  // The stream is a temporary, so it is closed and flushed at the end of the statement, before the
  // checker reads the file; binary mode writes the bytes unchanged.
  std::ofstream(path, std::ios::binary) << text;
}

// Writes both forms of one document, checks that the fixture reaches the features it targets, then
// runs an external checker on files holding each form.
TEST(Markup, EveryKindParsesStrictly) {
  const Pandoc document = document_from_blocks(every_kind());
  const std::string xhtml = write_xhtml(document);
  const std::string html = write_html(document);
  // The fixture reaches what it should: notes, highlighting, a table head, a section.
  for (const std::string_view part : {"role=\"doc-endnotes\"", "class=\"sourceCode python\"",
                                      "<thead>", "<section", "aria-hidden=\"true\">alt<"}) {
    // Streaming part makes a failure name the fragment that is missing.
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  const std::string dir = ::testing::TempDir();
  const std::string xhtml_path = dir + "html_write_every_kind.xhtml";
  const std::string html_path = dir + "html_write_every_kind.html";
  write_file(xhtml_path, xhtml);
  write_file(html_path, html);
  // The checker script runs under the interpreter named by VEL_PYTHON, with the XHTML path first
  // and the HTML path second; a zero exit status is a pass.
  const std::string command = std::string(VEL_PYTHON) + " " + VEL_SOURCE_DIR +
                              "/src/html/write/check_markup.py " + xhtml_path + " " + html_path;
  // On failure both outputs are printed in full, separated by a dashed line, to show the markup
  // that failed to parse.
  EXPECT_EQ(std::system(command.c_str()), 0) << xhtml << "\n----\n" << html;
  // The files are removed whether or not the check passed, since a failed EXPECT does not end the
  // test.
  std::remove(xhtml_path.c_str());
  std::remove(html_path.c_str());
}

}  // namespace
}  // namespace vel::html
