#pragma once
// Where each cell of a table stands. Writers that place cells by column (text grids, LaTeX,
// DOCX, ODT) read the rows from here instead of walking cells and spans themselves, so that a
// cell spanning rows or columns pushes the cells after it into the same columns everywhere.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ast/tree.hpp"
#include "core/budget.hpp"

namespace vel::table {

/// What a run of neighbouring positions of one row holds.
enum class Fill : std::uint8_t {
  Cell,    ///< a cell starts at the run's first position and covers the rest of it from the left
  Above,   ///< a cell of an earlier row of the same section spans down over the whole run
  Vacant,  ///< nothing, at one position: the row's cells end left of a span from above
};

/// A run of positions of one row that one thing fills.
struct Run {
  /// The cell that starts here or spans down over the run; null when vacant.
  const ast::Cell* cell = nullptr;
  std::size_t column = 0;  ///< the run's first position
  std::size_t width = 1;   ///< positions in the run: for a cell its column span, cut
  std::size_t rows = 1;    ///< the row span of cell, cut; 1 when vacant
  Fill fill = Fill::Cell;
  bool operator==(const Run&) const = default;
};

/// The rows of a table in reading order (the head, each body's head and body rows, the foot),
/// each as the runs that fill its positions from the first on.
///
/// The positions of a row are the table's columns, one per column specification, and after
/// them one per cell that finds no column left. A cell takes the first position that no cell
/// above covers; its column span is cut at the last column and at the next position a cell
/// above covers, its row span at the end of its section (the head; one body, its head rows
/// included; the foot). A span of 0 or less counts as 1. A cell past the last column spans
/// one position and one row.
///
/// The table is as wide as its widest row: a tree may hold rows with more cells than the
/// table has column specifications, and a writer that gave such cells no column would lose
/// their text. So every writer takes its columns from columns() and colspecs().
class TableLayout {
 public:
  /// Lays out every row of table; the layout borrows the table's cells.
  explicit TableLayout(const ast::Table& table);
  /// Lays out the rows of table as above, charging the room the runs take to the budget's
  /// document tree, beside the cells they place (not to the output, so that a table the
  /// output may hold is never refused for the room its layout takes): a row covered by many
  /// cells spanning down takes a run for each, so rows of nothing under wide spans could
  /// otherwise ask for their product. Each buffer is charged before it is taken. Once the
  /// budget refuses, no further row is laid out (size() tells).
  TableLayout(const ast::Table& table, Budget& budget);

  /// Returns the table's width: the number of its column specifications, or the positions
  /// of its widest row when that is more.
  std::size_t columns() const { return colspecs_.size(); }
  /// Returns the column specs of each of the columns(): the table's own, then default
  /// ones (no alignment, no width) for the positions that only rows fill.
  const std::vector<ast::ColSpec>& colspecs() const { return colspecs_; }
  /// Returns the number of rows.
  std::size_t size() const { return rows_.size(); }
  /// Returns the runs of row r, left to right, without gaps.
  std::span<const Run> runs(std::size_t r) const;
  /// Returns how many positions row r fills: the end of its last run.
  std::size_t positions(std::size_t r) const;
  /// Returns the tree's row r.
  const ast::Row& row(std::size_t r) const { return *rows_[r].row; }

 private:
  struct RowRuns {
    const ast::Row* row;
    std::size_t end;  // one past the row's last run in runs_
  };
  // A cell that spans down: it covers width positions from column until row last.
  struct Cover {
    const ast::Cell* cell;
    std::size_t column;
    std::size_t width;
    std::size_t rows;
    std::size_t last;
  };

  void lay_table(const ast::Table& table, Budget& budget);
  void lay_section(std::span<const ast::Row> head, std::span<const ast::Row> body,
                   Budget& budget);
  bool lay_row(const ast::Row& row, std::size_t index, std::size_t section_rows,
               Budget& budget);
  bool push_run(const Run& run, Budget& budget);

  std::size_t specified_;  // the table's column specifications
  std::vector<ast::ColSpec> colspecs_;
  std::vector<Run> runs_;
  std::uint64_t charged_ = 0;  // what the runs' buffers have been charged
  std::vector<RowRuns> rows_;
  // The section's cells that span down into the next row, by column; the row being laid out
  // adds its own to added_ until it is done.
  std::vector<Cover> covers_;
  std::vector<Cover> added_;
  std::vector<Cover> merged_;
};

/// Returns whether every position of row r of layout, as many as the table is wide, is filled
/// by cells spanning down from rows above: a row that holds no cell of its own.
bool wholly_covered(const TableLayout& layout, std::size_t r);

/// Returns, for each row of layout and one past the last, how many of the rows before it are
/// wholly covered. A writer whose format cannot hold a row without cells of its own (its
/// reader places cells in the rows that hold them) leaves such rows out and cuts the spans
/// over them: a cell of row r spanning n rows spans n less the wholly covered rows among
/// them, counts[r + n] - counts[r + 1]. Empty when no row is wholly covered, or when the
/// budget refuses the counts (charged to its document tree before they are taken).
std::vector<std::size_t> wholly_covered_counts(const TableLayout& layout, Budget& budget);

/// Returns, for each position of a row, the cell that starts there; null where the position
/// is covered or vacant.
std::vector<const ast::Cell*> starting_cells(std::span<const Run> runs);

/// Returns the columns a writer gives table, as TableLayout::columns() counts them, without
/// laying the table out.
std::size_t table_width(const ast::Table& table);
/// Returns the table's column specifications, then default ones up to table_width(table).
std::vector<ast::ColSpec> column_specs(const ast::Table& table);
/// Returns how many positions the widest row of table fills when no column limit cuts a
/// column span (only a cell spanning down from above still does): the columns the rows ask
/// for, as a table whose columns come from its cells counts them.
std::size_t spanned_width(const ast::Table& table);
/// Sets every cell's spans to the ones TableLayout places it with, so that a layout of the
/// table cuts nothing: a reader that makes spans of its own keeps them as every writer
/// writes them.
void cut_spans(ast::Table& table);

}  // namespace vel::table
