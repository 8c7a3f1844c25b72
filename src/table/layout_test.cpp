#include "table/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/grid.hpp"

namespace vel::table {
namespace {

// A cell named by its text, with its spans.
struct C {
  std::string text;
  std::int64_t rows = 1;
  std::int64_t cols = 1;
};
using Rows = std::vector<std::vector<C>>;

std::vector<ast::Row> make_rows(const Rows& rows) {
  std::vector<ast::Row> out;
  for (const auto& cells : rows) {
    ast::Row row;
    for (const C& c : cells) {
      ast::Cell cell;
      cell.row_span = c.rows;
      cell.col_span = c.cols;
      cell.blocks.emplace_back(ast::Plain{{ast::Str{c.text}}});
      row.cells.push_back(std::move(cell));
    }
    out.push_back(std::move(row));
  }
  return out;
}

ast::Table make_table(std::size_t columns, const Rows& head, const Rows& body_head,
                      const Rows& body, const Rows& foot = {}) {
  ast::Table table;
  table.colspecs.resize(columns);
  table.head.rows = make_rows(head);
  table.bodies.push_back(ast::TableBody{{}, 0, make_rows(body_head), make_rows(body)});
  table.foot.rows = make_rows(foot);
  return table;
}

// A table of one body without head rows.
ast::Table body_table(std::size_t columns, const Rows& body) {
  return make_table(columns, {}, {}, body);
}

std::string text_of(const ast::Cell* cell) {
  return std::get<ast::Str>(std::get<ast::Plain>(cell->blocks[0]).inlines[0]).text;
}

// Each row as its runs: a cell as "text:columns x rows", a span from above as "^text:columns",
// a vacancy as "_:columns"; runs are checked to follow each other without gaps.
std::vector<std::string> describe(const TableLayout& layout) {
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < layout.size(); ++r) {
    std::string line;
    std::size_t column = 0;
    for (const Run& run : layout.runs(r)) {
      EXPECT_EQ(run.column, column);
      column += run.width;
      if (!line.empty()) line += ' ';
      const std::string width = std::to_string(run.width);
      switch (run.fill) {
        case Fill::Cell:
          line += text_of(run.cell) + ':' + width + 'x' + std::to_string(run.rows);
          break;
        case Fill::Above: line += '^' + text_of(run.cell) + ':' + width; break;
        case Fill::Vacant: line += "_:" + width; break;
      }
    }
    EXPECT_EQ(layout.positions(r), column);
    rows.push_back(line);
  }
  return rows;
}

using Lines = std::vector<std::string>;

TEST(TableLayout, SpansPushLaterCellsIntoTheirColumns) {
  const struct {
    const char* name;
    ast::Table table;
    Lines rows;
  } cases[] = {
      {"row span", body_table(2, {{{"A", 2}, {"1"}}, {{"2"}}}),
       {"A:1x2 1:1x1", "^A:1 2:1x1"}},
      {"column span, cell after",
       body_table(3, {{{"A", 1, 2}, {"B"}}, {{"1"}, {"2"}, {"3"}}}),
       {"A:2x1 B:1x1", "1:1x1 2:1x1 3:1x1"}},
      {"both",
       body_table(3, {{{"A", 2, 2}, {"B"}}, {{"C"}}, {{"1"}, {"2"}, {"3"}}}),
       {"A:2x2 B:1x1", "^A:2 C:1x1", "1:1x1 2:1x1 3:1x1"}},
      // The head is a section of its own: its spans end with it.
      {"head into body", make_table(2, {{{"H", 2}, {"K"}}}, {}, {{{"1"}, {"2"}}}),
       {"H:1x1 K:1x1", "1:1x1 2:1x1"}},
      // A body's head rows and rows are one section; the foot is another.
      {"body head into body",
       make_table(2, {}, {{{"A", 9}, {"x"}}}, {{{"y"}}, {{"z"}}}, {{{"f"}}}),
       {"A:1x3 x:1x1", "^A:1 y:1x1", "^A:1 z:1x1", "f:1x1"}},
      {"cut at the last column and row", body_table(2, {{{"A", 5, 7}}, {}}),
       {"A:2x2", "^A:2"}},
      {"spans of 0 or less count as 1",
       body_table(3, {{{"A", 0, 0}, {"B", -3, -1}, {"C"}}}),
       {"A:1x1 B:1x1 C:1x1"}},
      {"cells past the last column", body_table(1, {{{"A", 2}, {"B", 3, 3}}, {{"C"}}}),
       {"A:1x2 B:1x1", "^A:1 C:1x1"}},
      // A column span stops where a cell from above comes down.
      {"column span meets a cover",
       body_table(3, {{{"X"}, {"Y", 2}, {"Z"}}, {{"W", 1, 3}, {"V"}}}),
       {"X:1x1 Y:1x2 Z:1x1", "W:1x1 ^Y:1 V:1x1"}},
      // Each position a row leaves vacant left of a span from above is a run of its own.
      {"vacant before a cover",
       body_table(5, {{{"X"}, {"Y"}, {"Z"}, {"Q", 2}, {"R", 2}}, {{"P"}}}),
       {"X:1x1 Y:1x1 Z:1x1 Q:1x2 R:1x2", "P:1x1 _:1 _:1 ^Q:1 ^R:1"}},
      {"no columns", body_table(0, {{{"A", 2, 2}, {"B"}}, {{"C"}}}),
       {"A:1x1 B:1x1", "C:1x1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(TableLayout(c.table)), c.rows) << c.name;
}

TEST(TableLayout, WidensToItsWidestRow) {
  const struct {
    const char* name;
    ast::Table table;
    std::size_t columns;
  } cases[] = {
      {"rows within the columns", body_table(3, {{{"A", 1, 2}}, {{"B"}}}), 3},
      {"cells past the last column", body_table(1, {{{"A", 2}, {"B", 3, 3}}, {{"C"}}}), 2},
      {"positions a span covers", body_table(3, {{{"x", 2, 2}, {"y"}}, {{"p"}, {"q"}, {"r"}, {"s"}}}), 6},
      {"no columns", body_table(0, {{{"A", 2, 2}, {"B"}}, {{"C"}}}), 2},
      {"no rows", body_table(2, {}), 2},
  };
  for (const auto& c : cases) {
    const TableLayout layout(c.table);
    EXPECT_EQ(layout.columns(), c.columns) << c.name;
    EXPECT_EQ(table_width(c.table), c.columns) << c.name;
    ASSERT_EQ(layout.colspecs().size(), c.columns) << c.name;
    EXPECT_EQ(column_specs(c.table), layout.colspecs()) << c.name;
  }
  // The table's own specifications come first, default ones after them.
  ast::Table table = body_table(2, {{{"a"}, {"b"}, {"c"}}});
  table.colspecs[1].alignment = ast::Alignment::AlignRight;
  table.colspecs[1].width.width = 0.5;
  const std::vector<ast::ColSpec> specs = TableLayout(table).colspecs();
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[1], table.colspecs[1]);
  EXPECT_EQ(specs[2], ast::ColSpec{});
}

// table_width and spanned_width find without runs what a layout finds with them: checked
// against layouts of many small tables of random spans and sections.
TEST(TableLayout, WidthsAgreeWithTheLayout) {
  std::uint32_t seed = 12345;
  const auto next = [&](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  const auto random_rows = [&] {
    Rows rows(next(6));
    for (auto& cells : rows) {
      cells.resize(next(6));
      for (C& c : cells) {
        c.text = "c";
        c.rows = static_cast<std::int64_t>(next(5)) - 1;
        c.cols = static_cast<std::int64_t>(next(5)) - 1;
      }
    }
    return rows;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::size_t columns = next(6);
    ast::Table table = make_table(columns, random_rows(), random_rows(), random_rows(),
                                  random_rows());
    const TableLayout layout(table);
    std::size_t widest = columns;
    for (std::size_t r = 0; r < layout.size(); ++r) widest = std::max(widest, layout.positions(r));
    ASSERT_EQ(layout.columns(), widest) << i;
    ASSERT_EQ(table_width(table), widest) << i;
    // Spans cut as the layout cuts them give the same layout, and it cuts nothing more.
    ast::Table cut = table;
    cut_spans(cut);
    const TableLayout again(cut);
    ASSERT_EQ(describe(again), describe(layout)) << i;
    for (std::size_t r = 0; r < again.size(); ++r) {
      for (const table::Run& run : again.runs(r)) {
        if (run.fill != Fill::Cell) continue;
        ASSERT_EQ(run.cell->col_span, static_cast<std::int64_t>(run.width)) << i;
        ASSERT_EQ(run.cell->row_span, static_cast<std::int64_t>(run.rows)) << i;
      }
    }
    // With more columns than any row could fill, nothing but a span from above cuts a span.
    table.colspecs.resize(1000);
    const TableLayout unbounded(table);
    std::size_t spanned = 0;
    for (std::size_t r = 0; r < unbounded.size(); ++r) {
      spanned = std::max(spanned, unbounded.positions(r));
    }
    ASSERT_EQ(spanned_width(table), spanned) << i;
  }
}

TEST(TableLayout, StartingCellsMarkEachPosition) {
  const ast::Table table = body_table(3, {{{"A", 2, 2}, {"B"}}, {{"C"}}});
  const TableLayout layout(table);
  const auto names = [&](std::size_t r) {
    std::string out;
    for (const ast::Cell* cell : starting_cells(layout.runs(r))) out += cell ? text_of(cell) : ".";
    return out;
  };
  EXPECT_EQ(names(0), "A.B");
  EXPECT_EQ(names(1), "..C");
  EXPECT_EQ(&layout.row(1), &table.bodies[0].body[1]);
}

TEST(TableLayout, AWideSpanIsOneRun) {
  // Memory follows the cells, not the positions they cover.
  const Rows rows(100'000, std::vector<C>{{"x", 1, 1000}});
  const ast::Table table = body_table(1000, rows);
  const TableLayout layout(table);
  std::size_t runs = 0;
  for (std::size_t r = 0; r < layout.size(); ++r) runs += layout.runs(r).size();
  EXPECT_EQ(runs, 100'000u);
  EXPECT_EQ(layout.positions(99'999), 1000u);
}

TEST(TableLayout, CountsTheRowsThatSpansFromAboveCoverWholly) {
  // Rows 1 and 3 hold no cell of their own; row 4 leaves its last position vacant.
  const ast::Table table = body_table(
      2, {{{"a", 4}, {"b", 2}}, {}, {{"c", 2}}, {}, {{"d"}}, {{"e"}, {"f"}}});
  const TableLayout layout(table);
  std::vector<bool> covered;
  for (std::size_t r = 0; r < layout.size(); ++r) covered.push_back(wholly_covered(layout, r));
  EXPECT_EQ(covered, (std::vector<bool>{false, true, false, true, false, false}));
  Budget budget = Budget::unlimited();
  const std::vector<std::size_t> counts = wholly_covered_counts(layout, budget);
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2, 2}));
  // "a" spans rows 0 to 3, two of them covered; "c" spans rows 2 and 3, one covered.
  EXPECT_EQ(4 - (counts[0 + 4] - counts[0 + 1]), 2u);
  EXPECT_EQ(2 - (counts[2 + 2] - counts[2 + 1]), 1u);
  // A table whose rows all hold cells needs no counts; an empty row under no span is no
  // covered row either (a writer fills it with empty cells).
  EXPECT_TRUE(wholly_covered_counts(TableLayout(body_table(2, {{{"x"}}, {}})), budget).empty());
}

TEST(TableLayout, ChargesItsRunsAndStopsWhereTheBudgetRefuses) {
  // 1,000 cells spanning down over 1,000 empty rows: each row below takes a run for every
  // cell above, a million in all, from a few thousand cells.
  Rows rows(1000);
  rows[0] = std::vector<C>(1000, C{"x", 1000, 1});
  const ast::Table table = body_table(1000, rows);
  EXPECT_EQ(TableLayout(table).size(), 1000u);
  Budget budget(0);  // a document tree limit of 128 MiB, 96 MiB of it spent already
  ASSERT_TRUE(budget.charge(BudgetItem::DocumentTree, std::uint64_t{96} << 20));
  const TableLayout cut(table, budget);
  ASSERT_FALSE(budget.ok());
  EXPECT_EQ(budget.overrun()->what, BudgetItem::DocumentTree);
  EXPECT_LT(cut.size(), 1000u);
  // What was laid out stays whole: every row it holds has its 1,000 positions.
  EXPECT_EQ(cut.positions(cut.size() - 1), 1000u);
  // A layout of ordinary size takes a share of the budget and leaves it holding.
  Budget roomy(0);
  EXPECT_EQ(TableLayout(body_table(3, Rows(10, std::vector<C>(3, C{"x"}))), roomy).size(), 10u);
  EXPECT_TRUE(roomy.ok());
  EXPECT_GT(roomy.spent(BudgetItem::DocumentTree), 0u);
}

TEST(GridText, RulesAndRowLines) {
  const std::vector<ast::Alignment> alignments{ast::Alignment::AlignLeft,
                                               ast::Alignment::AlignCenter};
  EXPECT_EQ(grid_table_rule({3, 4, 2}, '=', &alignments), "+:==+:==:+==+");
  EXPECT_EQ(grid_table_rule({0, 1}, '=', &alignments), "+:+::+");
  EXPECT_EQ(grid_table_rule({}, '-', nullptr), "+");
  const CellLines cells{{"a", "bb"}, {"toolong"}};
  EXPECT_EQ(grid_row_lines({3, 4}, cells, 0, 2),
            (std::vector<std::string>{"| a | toolong |", "| bb |    |"}));
  EXPECT_EQ(grid_row_lines({3, 4, 3}, cells, 1, 2),
            (std::vector<std::string>{"| bb |    |   |"}));
}

}  // namespace
}  // namespace vel::table
