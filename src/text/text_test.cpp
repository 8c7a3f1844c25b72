/*
 * Table-driven tests for the plain-text writer's line helpers, grid column sizing and grid
 * nesting. Each case array pairs an input with the exact expected output, and each failing check
 * streams its input so the failing case can be told apart. The nesting test builds a forty-deep
 * chain of one-cell tables through a small helper, renders it with write_plain and inspects only
 * the line that holds the innermost text.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include <gtest/gtest.h>

#include "ast/helpers.hpp"
#include "text/plain_writer.hpp"
#include "text/render.hpp"

namespace vel::text {
namespace {

// The cases show that only truly empty lines stay unprefixed: a whitespace-only line is prefixed,
// and a trailing line feed adds no prefix after it.
TEST(PlainLines, PrefixLinesSkipsOnlyEmptyLines) {
  const struct {
    std::string_view text;
    std::string_view prefix;
    std::string_view out;
  } cases[] = {
      {"a\n\nb", "  ", "  a\n\n  b"},
      {"", "  ", ""},
      {"a\n", "> ", "> a\n"},
      {"  \nx", "> ", ">   \n> x"},  // spaces are content
      {"a\n\nb", "", "a\n\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(prefix_lines(c.text, c.prefix), c.out) << c.text;
}

// Here n is the offset on the first line and k the number of spaces to remove there. For ">     x"
// with n=1 and k=4, the four spaces after ">" go, leaving "> x". A short run, a line feed in the
// run, k=0 or an offset at or past the end leaves the text unchanged.
TEST(PlainLines, StripFirstLineSpacesOnlyWhenAllAreSpaces) {
  const struct {
    std::string_view text;
    std::size_t n;
    std::size_t k;
    std::string_view out;
  } cases[] = {
      {"    x", 0, 4, "x"},
      {"  x", 0, 4, "  x"},
      {"", 0, 4, ""},
      {"", 3, 0, ""},
      {"  \n  y", 0, 4, "  \n  y"},      // a line feed is no space
      {">     x\n    y", 1, 4, "> x\n    y"},
      {"ab", 3, 0, "ab"},                // offset beyond the end
      {"ab", 2, 0, "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_first_line_spaces(c.text, c.n, c.k), c.out) << c.text << " " << c.n;
  }
}

// A lone carriage return ends the match, while "\r\n" ends the line. Tabs and "=" are not
// accepted, and lines of spaces only do not count.
TEST(PlainLines, RuleLineIsSpacesPlusAndDashesWithSomeVisible) {
  const struct {
    std::string_view text;
    bool rule;
  } cases[] = {
      {"+---+---+", true},   {"  ----- ---", true}, {"  a  b", false},
      {"\n-----", false},    {"", false},           {"   ", false},
      {"--\r\nx", true},     {"--\r", false},       {"- \t-", false},
      {"+=+", false},        {"-\nabc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(starts_with_rule_line(c.text), c.rule) << c.text;
}

TEST(PlainLines, CountsLeadingSpaces) {
  EXPECT_EQ(count_leading_spaces(""), 0u);
  EXPECT_EQ(count_leading_spaces("   "), 3u);
  EXPECT_EQ(count_leading_spaces("  \tx"), 2u);
}

// The cases cover huge, negative and half fractions, a target of 3 that shrinks every column to
// zero, and writers with no width set.
TEST(PlainTables, GridColumnWidths) {
  const std::optional<double> none;
  const struct {
    bool has_width;
    std::uint64_t width;
    std::vector<std::optional<double>> fractions;
    Widths natural;
    Widths widths;
  } cases[] = {
      {true, 20, {none, none, none}, {3, 3, 3}, {3, 3, 3}},
      // The narrow column keeps its width; the others share the rest, the last the rounding.
      {true, 20, {none, none, none}, {3, 30, 30}, {3, 6, 7}},
      {true, 3, {none, none, none}, {2, 2, 2}, {0, 0, 0}},
      {true, 30, {0.5, none}, {40, 2}, {14, 14}},
      {true, 30, {1e300, none}, {2, 2}, {28, 0}},
      {true, 30, {-1.0, 0.25}, {2, 2}, {0, 28}},
      {false, 0, {0.5, none}, {3, 50}, {35, 50}},
      {false, 0, {1e300}, {5}, {71}},
      {false, 0, {none, none}, {4, 9}, {4, 9}},
  };
  for (const auto& c : cases) {
    // A new writer for each case keeps one case's width settings out of the next.
    PlainWriter w;
    w.has_width = c.has_width;
    w.width = c.width;
    std::vector<ast::ColSpec> specs;
    for (const std::optional<double>& fraction : c.fractions) {
      ast::ColSpec spec;
      spec.width.width = fraction;
      specs.push_back(spec);
    }
    EXPECT_EQ(grid_column_widths(w, specs, c.natural), c.widths) << c.width;
  }
}

ast::Block one_cell_table(ast::Blocks blocks) {
  ast::Cell cell;
  cell.blocks = std::move(blocks);
  ast::Row row;
  row.cells.push_back(std::move(cell));
  ast::TableBody body;
  body.body.push_back(std::move(row));
  ast::Table table;
  // One default column spec, matching the single cell in the row.
  table.colspecs.emplace_back();
  table.bodies.push_back(std::move(body));
  return ast::Block(Box<ast::Table>(std::move(table)));
}

// A grid renders its cells for each width it gives them, and a nested grid is given a width
// for each width of its cell; only the outer five are grids, the rest render their cells
// once.
TEST(PlainTables, DeeplyNestedGridsStopBeingGrids) {
  ast::Blocks inner{ast::Block(ast::Plain{{ast::Inline(ast::Str{"core"})}})};
  // Each pass puts "x" ahead of the previous table in a new cell, so "core" ends up forty tables
  // deep.
  for (int i = 0; i < 40; ++i) {
    ast::Blocks cell;
    cell.emplace_back(ast::Plain{{ast::Inline(ast::Str{"x"})}});
    for (ast::Block& b : inner) cell.push_back(std::move(b));
    // Removes the moved-from blocks so that only the new table is carried into the next level.
    inner.clear();
    inner.push_back(one_cell_table(std::move(cell)));
  }
  const std::string out = write_plain(ast::document_from_blocks(std::move(inner)));
  // The line of the innermost text lies inside one "| ... |" pair per grid around it.
  const std::size_t core = out.find("core");
  ASSERT_NE(core, std::string::npos);
  // If "core" sits on the first line, rfind returns npos, and npos + 1 wraps to 0, the start of
  // the output.
  const std::size_t start = out.rfind('\n', core) + 1;
  const std::string line = out.substr(start, out.find('\n', core) - start);
  // Each grid adds one border on each side of the line, so the line holds two bars for every grid
  // level.
  EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 2 * kMaxGridNesting) << line;
}

}  // namespace
}  // namespace vel::text
