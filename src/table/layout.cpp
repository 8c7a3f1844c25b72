#include "table/layout.hpp"

#include <algorithm>

#include "core/check.hpp"

namespace vel::table {
namespace {

// A span as a count of at least 1 and at most limit (itself at least 1).
std::size_t cut_span(std::int64_t span, std::size_t limit) {
  if (span <= 1) return 1;
  return static_cast<std::uint64_t>(span) < limit ? static_cast<std::size_t>(span) : limit;
}

}  // namespace

TableLayout::TableLayout(const ast::Table& table) : columns_(table.colspecs.size()) {
  Budget budget = Budget::unlimited();
  lay_table(table, budget);
}

TableLayout::TableLayout(const ast::Table& table, Budget& budget)
    : columns_(table.colspecs.size()) {
  lay_table(table, budget);
}

void TableLayout::lay_table(const ast::Table& table, Budget& budget) {
  std::size_t rows = table.head.rows.size() + table.foot.rows.size();
  for (const ast::TableBody& body : table.bodies) rows += body.head.size() + body.body.size();
  rows_.reserve(rows);
  lay_section(table.head.rows, {}, budget);
  for (const ast::TableBody& body : table.bodies) lay_section(body.head, body.body, budget);
  lay_section(table.foot.rows, {}, budget);
}

std::span<const Run> TableLayout::runs(std::size_t r) const {
  const std::size_t begin = r == 0 ? 0 : rows_[r - 1].end;
  return std::span<const Run>(runs_).subspan(begin, rows_[r].end - begin);
}

std::size_t TableLayout::positions(std::size_t r) const {
  const std::span<const Run> row = runs(r);
  return row.empty() ? 0 : row.back().column + row.back().width;
}

void TableLayout::lay_section(std::span<const ast::Row> head, std::span<const ast::Row> body,
                              Budget& budget) {
  covers_.clear();
  const std::size_t count = head.size() + body.size();
  for (std::size_t i = 0; i < count && budget.ok(); ++i) {
    lay_row(i < head.size() ? head[i] : body[i - head.size()], i, count, budget);
  }
}

// The one place that makes runs: what a layout holds grows here and nowhere else.
void TableLayout::lay_row(const ast::Row& row, std::size_t index, std::size_t section_rows,
                          Budget& budget) {
  const std::size_t room = runs_.capacity();
  added_.clear();
  std::size_t c = 0;
  std::size_t k = 0;  // the first cover at or right of c
  const auto cover_run = [&](const Cover& cover) {
    runs_.push_back(Run{cover.cell, cover.column, cover.width, cover.rows, Fill::Above});
    c = cover.column + cover.width;
  };
  for (const ast::Cell& cell : row.cells) {
    while (k < covers_.size() && covers_[k].column == c) cover_run(covers_[k++]);
    if (c >= columns_) {
      runs_.push_back(Run{&cell, c, 1, 1, Fill::Cell});
      ++c;
      continue;
    }
    // Covers are kept in column order and never overlap, and cells stop short of them, so
    // the next cover starts right of c.
    const std::size_t limit = k < covers_.size() ? covers_[k].column : columns_;
    VEL_CHECK(limit > c);
    const std::size_t width = cut_span(cell.col_span, limit - c);
    const std::size_t rows = cut_span(cell.row_span, section_rows - index);
    runs_.push_back(Run{&cell, c, width, rows, Fill::Cell});
    if (rows > 1) added_.push_back(Cover{&cell, c, width, rows, index + rows - 1});
    c += width;
  }
  for (; k < covers_.size(); ++k) {
    for (; c < covers_[k].column; ++c) runs_.push_back(Run{nullptr, c, 1, 1, Fill::Vacant});
    cover_run(covers_[k]);
  }
  rows_.push_back(RowRuns{&row, runs_.size()});
  budget.charge(BudgetItem::DocumentTree, (runs_.capacity() - room) * sizeof(Run));

  // The covers of the next row: those that reach below this one, and this row's own.
  merged_.clear();
  std::size_t a = 0;
  for (const Cover& cover : covers_) {
    if (cover.last == index) continue;
    while (a < added_.size() && added_[a].column < cover.column) merged_.push_back(added_[a++]);
    merged_.push_back(cover);
  }
  merged_.insert(merged_.end(), added_.begin() + static_cast<std::ptrdiff_t>(a), added_.end());
  covers_.swap(merged_);
}

std::vector<const ast::Cell*> starting_cells(std::span<const Run> runs) {
  std::vector<const ast::Cell*> cells;
  if (!runs.empty()) cells.reserve(runs.back().column + runs.back().width);
  for (const Run& run : runs) {
    cells.push_back(run.fill == Fill::Cell ? run.cell : nullptr);
    cells.resize(cells.size() + run.width - 1, nullptr);
  }
  return cells;
}

}  // namespace vel::table
