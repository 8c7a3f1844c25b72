// Internals of the LaTeX writer that JSON trees cannot reach: widths JSON cannot carry, the
// reflow pass on marker bytes, and the escapes one character at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ast/helpers.hpp"
#include "latex/latex_writer.hpp"
#include "latex/render.hpp"

namespace vel::latex {
namespace {

using namespace std::string_literals;

TEST(LatexWidth, ClampsToTheLine) {
  const struct {
    double width;
    const char* text;
  } cases[] = {
      {std::nan(""), "0.0000"},
      {-0.5, "0.0000"},
      {-std::numeric_limits<double>::infinity(), "0.0000"},
      {std::numeric_limits<double>::infinity(), "1.0000"},
      {100000, "1.0000"},
      {1e300, "1.0000"},
      {0, "0.0000"},
      {1, "1.0000"},
      {0.3, "0.3000"},
      {1.0 / 3, "0.3333"},
      {0.12345, "0.1235"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_width(c.width), c.text) << c.width;
}

TEST(LatexWidth, NanColumnInATable) {
  ast::Table table;
  table.colspecs = {{ast::Alignment::AlignLeft, ast::ColWidth{std::nan("")}},
                    {ast::Alignment::AlignRight, ast::ColWidth{}}};
  ast::Blocks blocks;
  blocks.emplace_back(Box<ast::Table>(std::move(table)));
  const std::string out = write_latex(ast::document_from_blocks(std::move(blocks)));
  EXPECT_NE(out.find("\\real{0.0000}}\n  >{\\raggedleft\\arraybackslash}"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("nan"), std::string::npos) << out;
}

TEST(LatexReflow, LaysOutMarkers) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"a\0b\1c"s, "a b\nc"},
      {"\1a"s, "\na"},
      {"a\0\0b"s, "a  b"},
      {"  a\1b"s, "  a\n  b"},
      // Inside an open footnote group a soft break indents two spaces per group.
      {"a\2b\1c\3}"s, "ab\n  c}"},
      // The group stays open across source lines.
      {"a\2b\nc\1d\3"s, "ab\nc\n  d"},
      // Once a group has closed on a line and none is open, soft breaks go to column 0.
      {"  a\2b\3\0c\1d"s, "  ab c\nd"},
      // Counts are taken per word: more closes than opens end at zero, not below.
      {"\3\3\2a\1b"s, "a\nb"},
      {"\3\3\0\2a\1b"s, " a\n  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(latex_reflow(c.in), c.out) << c.in;
}

TEST(LatexReflow, BoundsTheIndentOfASoftBreak) {
  // Markers in the document's own text can open any number of groups, and a line can start
  // with any number of spaces; a soft break must not repeat either on every line.
  const std::string opened(100000, '\2');
  const std::string out = latex_reflow(opened + "a\1b\1c");
  EXPECT_EQ(out, "a\n" + std::string(64, ' ') + "b\n" + std::string(64, ' ') + "c");
  const std::string spaces(1000, ' ');
  EXPECT_EQ(latex_reflow(spaces + "a\1b"), spaces + "a\n" + std::string(64, ' ') + "b");
}

TEST(LatexNesting, LeavesOutWhatIsTooDeep) {
  // Only code can build trees this deep; the writer must neither recurse without bound nor
  // drop the shallow content.
  constexpr int kDepth = 3 * kMaxNesting;
  // Wrapped by moves: an initializer list would copy the whole tree at every level.
  ast::Inlines inlines;
  inlines.emplace_back(ast::Str{"deep"});
  for (int i = 0; i < kDepth; ++i) {
    ast::Inlines outer;
    outer.emplace_back(ast::Emph{std::move(inlines)});
    inlines = std::move(outer);
  }
  ast::Blocks blocks;
  blocks.emplace_back(ast::Para{std::move(inlines)});
  for (int i = 0; i < kDepth; ++i) {
    ast::Blocks outer;
    outer.emplace_back(ast::BlockQuote{std::move(blocks)});
    blocks = std::move(outer);
  }
  blocks.emplace_back(ast::Para{ast::Inlines{ast::Str{"shallow"}}});
  const std::string out = write_latex(ast::document_from_blocks(std::move(blocks)));
  EXPECT_EQ(out.find("deep"), std::string::npos);
  EXPECT_TRUE(out.starts_with("\\begin{quote}\n\\begin{quote}\n")) << out.substr(0, 40);
  EXPECT_TRUE(out.ends_with("\n\nshallow\n")) << out.substr(out.size() - 40);
}

TEST(LatexEscape, TerminatesControlWords) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\b", "a\\textbackslash b"},
      {"a\\ b", "a\\textbackslash{} b"},
      {"a\\1", "a\\textbackslash1"},
      {"x\u2026", "x\\ldots{}"},
      {"\u2026\u00e9", "\\ldots \u00e9"},  // letters above U+00A9 continue a control word
      {"\u2026\u00a8.", "\\ldots\u00a8."},
      {"--", "-\\/-"},
      {"\u2013\u2014", "-----"},
      {"<>|~'", "\\textless\\textgreater\\textbar\\textasciitilde\\textquotesingle{}"},
      {"#$%&_{}", "\\#\\$\\%\\&\\_\\{\\}"},
      {"[]^", "{[}{]}\\^{}"},
      {"\u00a0\u00ad\u200b\u202f", "~\\-\\hspace{0pt}\\,"},
      {"\u2018\u2019\u201c\u201d", "`'``''"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_latex_text(c.in), c.out) << c.in;
}

TEST(LatexEscape, DropsWhatLuaTexRefuses) {
  std::string scratch;
  EXPECT_EQ(printable_text("a\x04\x1f\x7f\t\n\r\0\1\2\3b\xEF\xBF\xBD"s, scratch),
            "a\t\n\r\0\1\2\3b"s);
  EXPECT_EQ(printable_text("plain", scratch), "plain");
}

TEST(LatexLabel, KeepsOnlySafeCharacters) {
  EXPECT_EQ(sanitize_label("a b"), "aux20b");
  EXPECT_EQ(sanitize_label("x-1.y:z_"), "x-1.y:z_");
  EXPECT_EQ(sanitize_label("\u00e9%#{}~\\"), "uxe9ux25ux23ux7bux7dux7eux5c");
}

}  // namespace
}  // namespace vel::latex
