#include "table/layout.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <tuple>
#include <type_traits>

#include "ast/helpers.hpp"
#include "core/check.hpp"

namespace vel::table {
namespace {

// A span as a count of at least 1 and at most limit (itself at least 1).
std::size_t cut_span(std::int64_t span, std::size_t limit) {
  if (span <= 1) return 1;
  return static_cast<std::uint64_t>(span) < limit ? static_cast<std::size_t>(span) : limit;
}

// Runs a layout starts with: one per cell, the least it can hold.
std::size_t cell_count(const ast::Table& table) {
  std::size_t cells = 0;
  ast::for_each_table_row(table, [&](const ast::Row& row) { cells += row.cells.size(); });
  return cells;
}

// Calls lay(head rows, body rows) for each section: the head, each body with its head rows,
// the foot. TableT is ast::Table or const ast::Table.
template <class TableT, class Lay>
void for_each_section(TableT& table, Lay&& lay) {
  using RowT = std::conditional_t<std::is_const_v<TableT>, const ast::Row, ast::Row>;
  lay(std::span<RowT>(table.head.rows), std::span<RowT>());
  for (auto& body : table.bodies) lay(std::span<RowT>(body.head), std::span<RowT>(body.body));
  lay(std::span<RowT>(table.foot.rows), std::span<RowT>());
}

// Places every cell as TableLayout does with `columns` columns, calling on_cell(cell, column
// span, row span) with its spans as cut there, and returns the positions of the widest row;
// found without making runs: a row under many cells spanning down would take a run for
// each, and a table whose width is all a caller wants should not cost rows times columns.
// The covered positions are kept as maximal intervals (first position to one past the
// last), so that a cell finds the first position no cell above covers, and the next one
// that is, at once.
template <class TableT, class OnCell>
std::size_t place_cells(TableT& table, std::size_t columns, OnCell&& on_cell) {
  struct Cover {
    std::size_t last;  // the last row it covers
    std::size_t first;
    std::size_t end;
    bool operator>(const Cover& other) const {
      return std::tie(last, first) > std::tie(other.last, other.first);
    }
  };
  std::size_t widest = 0;
  std::map<std::size_t, std::size_t> covered;  // first position -> one past the last
  std::priority_queue<Cover, std::vector<Cover>, std::greater<>> ending;
  std::vector<Cover> added;
  const auto uncover = [&](const Cover& cover) {
    auto it = std::prev(covered.upper_bound(cover.first));
    const auto [first, end] = *it;
    covered.erase(it);
    if (first < cover.first) covered.emplace(first, cover.first);
    if (cover.end < end) covered.emplace(cover.end, end);
  };
  const auto cover = [&](const Cover& spanning) {
    std::size_t first = spanning.first;
    std::size_t end = spanning.end;
    auto next = covered.lower_bound(first);
    if (next != covered.end() && next->first == end) {
      end = next->second;
      next = covered.erase(next);
    }
    if (next != covered.begin()) {
      const auto before = std::prev(next);
      if (before->second == first) {
        first = before->first;
        covered.erase(before);
      }
    }
    covered.emplace(first, end);
    ending.push(spanning);
  };
  for_each_section(table, [&](auto head, auto body) {
    covered.clear();
    ending = {};
    const std::size_t count = head.size() + body.size();
    for (std::size_t index = 0; index < count; ++index) {
      auto& row = index < head.size() ? head[index] : body[index - head.size()];
      while (!ending.empty() && ending.top().last < index) {
        uncover(ending.top());
        ending.pop();
      }
      added.clear();
      std::size_t c = 0;
      for (auto& cell : row.cells) {
        auto next = covered.upper_bound(c);
        if (next != covered.begin() && std::prev(next)->second > c) c = std::prev(next)->second;
        if (c >= columns) {
          on_cell(cell, 1, 1);
          ++c;
          continue;
        }
        const std::size_t limit = next != covered.end() ? std::min(next->first, columns) : columns;
        VEL_CHECK(limit > c);
        const std::size_t width = cut_span(cell.col_span, limit - c);
        const std::size_t rows = cut_span(cell.row_span, count - index);
        if (rows > 1) added.push_back(Cover{index + rows - 1, c, c + width});
        on_cell(cell, width, rows);
        c += width;
      }
      if (!covered.empty()) c = std::max(c, covered.rbegin()->second);
      widest = std::max(widest, c);
      for (const Cover& spanning : added) cover(spanning);
    }
  });
  return widest;
}

// For callers that want the width alone.
constexpr auto kAnyCell = [](const ast::Cell&, std::size_t, std::size_t) {};

}  // namespace

TableLayout::TableLayout(const ast::Table& table) : specified_(table.colspecs.size()) {
  Budget budget = Budget::unlimited();
  lay_table(table, budget);
}

TableLayout::TableLayout(const ast::Table& table, Budget& budget)
    : specified_(table.colspecs.size()) {
  lay_table(table, budget);
}

void TableLayout::lay_table(const ast::Table& table, Budget& budget) {
  std::size_t rows = table.head.rows.size() + table.foot.rows.size();
  for (const ast::TableBody& body : table.bodies) rows += body.head.size() + body.body.size();
  rows_.reserve(rows);
  colspecs_ = table.colspecs;
  const std::size_t cells = cell_count(table);
  charged_ = std::uint64_t{cells} * sizeof(Run);
  if (!budget.charge(BudgetItem::DocumentTree, charged_)) return;
  runs_.reserve(cells);
  for_each_section(table, [&](std::span<const ast::Row> head, std::span<const ast::Row> body) {
    lay_section(head, body, budget);
  });
  // Widened by the rows laid out: a layout the budget cut short is not written whole anyway.
  std::size_t widest = 0;
  for (std::size_t r = 0; r < rows_.size(); ++r) widest = std::max(widest, positions(r));
  if (widest > colspecs_.size()) colspecs_.resize(widest);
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
    if (!lay_row(i < head.size() ? head[i] : body[i - head.size()], i, count, budget)) return;
  }
}

// Adds a run, charging a larger buffer before it is taken: while the runs move, the old
// buffer and the new one are both held, so what has been charged must cover the two of
// them together (the old one is given back after, and the budget takes nothing back).
bool TableLayout::push_run(const Run& run, Budget& budget) {
  if (runs_.size() == runs_.capacity()) {
    const std::size_t held = runs_.capacity();
    const std::size_t grown = std::max<std::size_t>(held * 2, 16);
    const std::uint64_t peak = (std::uint64_t{held} + grown) * sizeof(Run);
    if (peak > charged_) {
      if (!budget.charge(BudgetItem::DocumentTree, peak - charged_)) return false;
      charged_ = peak;
    }
    runs_.reserve(grown);
  }
  runs_.push_back(run);
  return true;
}

// The one place that makes runs: what a layout holds grows here and nowhere else. Returns
// false, leaving the row out, when the budget refuses its runs.
bool TableLayout::lay_row(const ast::Row& row, std::size_t index, std::size_t section_rows,
                          Budget& budget) {
  const std::size_t begin = runs_.size();
  const auto refuse = [&] {
    runs_.resize(begin);
    return false;
  };
  added_.clear();
  std::size_t c = 0;
  std::size_t k = 0;  // the first cover at or right of c
  const auto cover_run = [&](const Cover& cover) {
    c = cover.column + cover.width;
    return push_run(Run{cover.cell, cover.column, cover.width, cover.rows, Fill::Above}, budget);
  };
  for (const ast::Cell& cell : row.cells) {
    while (k < covers_.size() && covers_[k].column == c) {
      if (!cover_run(covers_[k++])) return refuse();
    }
    if (c >= specified_) {
      if (!push_run(Run{&cell, c, 1, 1, Fill::Cell}, budget)) return refuse();
      ++c;
      continue;
    }
    // Covers are kept in column order and never overlap, and cells stop short of them, so
    // the next cover starts right of c.
    const std::size_t limit = k < covers_.size() ? covers_[k].column : specified_;
    VEL_CHECK(limit > c);
    const std::size_t width = cut_span(cell.col_span, limit - c);
    const std::size_t rows = cut_span(cell.row_span, section_rows - index);
    if (!push_run(Run{&cell, c, width, rows, Fill::Cell}, budget)) return refuse();
    if (rows > 1) added_.push_back(Cover{&cell, c, width, rows, index + rows - 1});
    c += width;
  }
  for (; k < covers_.size(); ++k) {
    for (; c < covers_[k].column; ++c) {
      if (!push_run(Run{nullptr, c, 1, 1, Fill::Vacant}, budget)) return refuse();
    }
    if (!cover_run(covers_[k])) return refuse();
  }
  rows_.push_back(RowRuns{&row, runs_.size()});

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
  return true;
}

bool wholly_covered(const TableLayout& layout, std::size_t r) {
  const std::span<const Run> runs = layout.runs(r);
  return !runs.empty() && layout.positions(r) >= layout.columns() &&
         std::ranges::all_of(runs, [](const Run& run) { return run.fill == Fill::Above; });
}

std::vector<std::size_t> wholly_covered_counts(const TableLayout& layout, Budget& budget) {
  std::vector<std::size_t> counts;
  for (std::size_t r = 0; r < layout.size(); ++r) {
    if (!wholly_covered(layout, r)) continue;
    if (counts.empty()) {
      if (!budget.charge(BudgetItem::DocumentTree, (layout.size() + 1) * sizeof(std::size_t))) {
        return {};
      }
      counts.assign(layout.size() + 1, 0);
    }
    counts[r + 1] = 1;
  }
  for (std::size_t r = 1; r < counts.size(); ++r) counts[r] += counts[r - 1];
  return counts;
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

std::size_t table_width(const ast::Table& table) {
  return std::max(table.colspecs.size(), place_cells(table, table.colspecs.size(), kAnyCell));
}

std::vector<ast::ColSpec> column_specs(const ast::Table& table) {
  std::vector<ast::ColSpec> specs = table.colspecs;
  specs.resize(table_width(table));
  return specs;
}

std::size_t spanned_width(const ast::Table& table) {
  return place_cells(table, std::numeric_limits<std::size_t>::max(), kAnyCell);
}

void cut_spans(ast::Table& table) {
  place_cells(table, table.colspecs.size(), [](ast::Cell& cell, std::size_t width, std::size_t rows) {
    cell.col_span = static_cast<std::int64_t>(width);
    cell.row_span = static_cast<std::int64_t>(rows);
  });
}

}  // namespace vel::table
