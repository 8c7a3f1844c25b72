// Tables: column widths from the grid and the page, head and body rows, row spans from
// vertical merges, every row fitted to the column count.
#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "docx/read/read.hpp"

namespace vel::docx {

using ast::Alignment;
using ast::Blocks;

namespace {

struct CellRecord {
  Blocks blocks;
  std::int64_t col_span = 1;
  bool continues_merge = false;
  Alignment alignment = Alignment::AlignDefault;
};

struct RowRecord {
  std::vector<CellRecord> cells;
  bool header = false;
};

// Spans are taken as written, so their sums saturate rather than overflow.
std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

Alignment cell_alignment(const XmlElement& cell) {
  const XmlElement* first = nullptr;
  for (const auto& node : cell.children) {
    const XmlElement* child = node.element();
    if (child && child->name.size() == 1) {
      first = child;
      break;
    }
  }
  if (!first || first->name != "p") return Alignment::AlignDefault;
  const XmlElement* properties = first->child("pPr");
  const XmlElement* justification = properties ? properties->child("jc") : nullptr;
  const auto value = justification ? justification->attr("w:val") : std::nullopt;
  if (value == "left" || value == "both" || value == "start") return Alignment::AlignLeft;
  if (value == "right" || value == "end") return Alignment::AlignRight;
  if (value == "center") return Alignment::AlignCenter;
  return Alignment::AlignDefault;
}

RowRecord read_table_row(const DocxContext& context, const XmlElement& row,
                         DocxReadState& state) {
  RowRecord out;
  if (const XmlElement* properties = row.child("trPr")) {
    if (const XmlElement* header = properties->child("tblHeader")) {
      out.header = header->attr("w:val") != "0";
    }
  }
  for (const auto& node : row.children) {
    const XmlElement* cell = node.element();
    if (!cell || cell->name != "tc") continue;
    CellRecord record;
    if (const XmlElement* properties = cell->child("tcPr")) {
      if (const XmlElement* span = properties->child("gridSpan")) {
        const auto value = span->attr("w:val");
        record.col_span = value ? parse_i64(*value).value_or(1) : 1;
      }
      if (const XmlElement* merge = properties->child("vMerge")) {
        record.continues_merge = merge->attr("w:val") != "restart";
      }
    }
    record.alignment = cell_alignment(*cell);
    ElementRefs elements;
    collect_block_elements(*cell, 0, elements);
    record.blocks = read_blocks(context, elements, state, true);
    if (record.blocks.size() == 1) {
      if (auto* para = std::get_if<ast::Para>(&record.blocks.front().variant())) {
        record.blocks.front() = ast::Plain{std::move(para->inlines)};
      }
    }
    out.cells.push_back(std::move(record));
  }
  return out;
}

// The columns a cell takes when the cell below it is looked up: a negative span counts as
// one column, as it does for the alignments. Taken as written, a negative span would step
// back and let every later lookup start again from the left of the row.
std::int64_t lookup_span(const CellRecord& cell) {
  return cell.col_span < 0 ? 1 : cell.col_span;
}

// One span per cell of each row of a group, the rows taken bottom-up.
std::vector<std::vector<std::int64_t>> compute_row_spans(const std::vector<RowRecord>& rows,
                                                         const std::vector<std::size_t>& group) {
  std::vector<std::vector<std::int64_t>> spans(group.size());
  for (std::size_t g = group.size(); g-- > 0;) {
    const RowRecord& row = rows[group[g]];
    spans[g].assign(row.cells.size(), 1);
    if (g + 1 == group.size()) continue;
    const RowRecord& below = rows[group[g + 1]];
    const std::vector<std::int64_t>& below_spans = spans[g + 1];
    // Both rows are walked left to right; spans are never negative here, so the covering
    // cell below only moves right and one pass finds them all.
    std::size_t below_index = 0;
    std::int64_t below_start = 0;
    std::int64_t column = 0;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      while (below_index < below.cells.size()) {
        const std::int64_t end = add_saturating(below_start, lookup_span(below.cells[below_index]));
        if (column < end) break;
        below_start = end;
        ++below_index;
      }
      if (below_index == below.cells.size()) break;  // this cell and all further ones keep 1
      const CellRecord& covering = below.cells[below_index];
      spans[g][c] = covering.continues_merge ? add_saturating(below_spans[below_index], 1) : 1;
      column = add_saturating(column, lookup_span(row.cells[c]));
    }
  }
  return spans;
}

ast::Row assemble_row(RowRecord& record, const std::vector<std::int64_t>& spans) {
  ast::Row row;
  for (std::size_t i = 0; i < record.cells.size(); ++i) {
    CellRecord& cell = record.cells[i];
    if (cell.continues_merge) continue;
    row.cells.push_back(ast::Cell{{}, cell.alignment, spans[i], cell.col_span,
                                  std::move(cell.blocks)});
  }
  return row;
}

// The columns a cell starting at `column` takes: its span as far as the grid's `grid`
// columns reach, and one past them, however wide the span says it is. A span below one still
// takes its column. So no row is wider than the grid and its cells together.
std::size_t columns_taken(std::int64_t span, std::size_t column, std::size_t grid) {
  if (column >= grid || span < 2) return 1;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(span), grid - column));
}

// Columns [begin, end) that a cell's row span covers in the rows before `until`.
struct CoveredRun {
  std::size_t end;
  std::size_t until;
};

// Fits every row to count columns: columns covered by a row span from above are skipped,
// the row's cells are placed in the others (spans cut as columns_taken says and at the right
// edge, cells left over dropped) and the columns still open are padded with empty cells.
// Covered columns are kept as runs rather than one counter per column, so a wide cell costs
// one step per row, not one per column. Padding draws on `padding_left`: once it is spent,
// rows stay short.
void fit_rows_to_columns(std::vector<ast::Row>& rows, std::size_t count, std::size_t grid,
                         std::uint64_t& padding_left) {
  std::map<std::size_t, CoveredRun> covered;  // by first column; runs never overlap
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ast::Row& row = rows[r];
    std::vector<ast::Cell> cells;
    std::size_t next = 0;
    std::size_t i = 0;
    auto run = covered.begin();
    while (i < count) {
      if (next == row.cells.size() && padding_left == 0) break;  // nothing left to place
      while (run != covered.end() && run->second.until <= r) run = covered.erase(run);
      if (run != covered.end() && run->first <= i) {
        // Runs that continue this one for as long become one, so later rows step over them
        // at once.
        auto following = std::next(run);
        while (following != covered.end() && following->first == run->second.end &&
               following->second.until == run->second.until) {
          run->second.end = following->second.end;
          following = covered.erase(following);
        }
        i = run->second.end;
        run = following;
        continue;
      }
      const std::size_t open_end = run == covered.end() ? count : run->first;
      if (next == row.cells.size()) {
        // Out of cells: one empty cell per open column, as far as the allowance goes; the
        // covered runs further right change nothing in this row.
        const std::uint64_t pad = std::min<std::uint64_t>(open_end - i, padding_left);
        padding_left -= pad;
        cells.resize(cells.size() + pad);
        if (pad < open_end - i) break;
        i = open_end;
        continue;
      }
      ast::Cell cell = std::move(row.cells[next++]);
      const std::size_t m = std::min(columns_taken(cell.col_span, i, grid), count - i);
      const std::size_t end = i + m;
      // The cell takes its columns from any run it reaches into: a run covering some of them
      // and more keeps only the rest.
      while (run != covered.end() && run->first < end) {
        const CoveredRun rest = run->second;
        run = covered.erase(run);
        if (rest.end > end) {
          run = covered.emplace_hint(run, end, rest);
          break;
        }
      }
      if (cell.row_span >= 2) {
        const std::size_t below = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(cell.row_span - 1), rows.size()));
        const std::size_t until = r + 1 + below;
        // Neighbouring cells merged down as far are one run: rows below then step over
        // them at once.
        const auto before = run == covered.begin() ? covered.end() : std::prev(run);
        if (before != covered.end() && before->second.end == i && before->second.until == until) {
          before->second.end = end;
        } else {
          covered.emplace_hint(run, i, CoveredRun{end, until});
        }
      }
      cell.col_span = static_cast<std::int64_t>(m);
      cells.push_back(std::move(cell));
      i = end;
    }
    row.cells = std::move(cells);
  }
}

std::vector<double> column_fractions(const DocxContext& context, const XmlElement& table) {
  std::vector<double> fractions;
  const XmlElement* grid = table.child("tblGrid");
  if (!grid) return fractions;
  std::size_t n = 0;
  for (const auto& node : grid->children) {
    const XmlElement* column = node.element();
    if (!column || column->name != "gridCol") continue;
    ++n;
    const auto width = column->attr("w:w");
    if (const auto value = width ? parse_decimal(*width) : std::nullopt) {
      fractions.push_back(*value);
    }
  }
  // Ten twips of spacing between neighbouring columns.
  const double available =
      n >= 1 ? context.text_width - 10 * (static_cast<double>(n) - 1) : context.text_width;
  double sum = 0;
  for (double& fraction : fractions) {
    fraction /= available;
    sum += fraction;
  }
  if (sum > 1) {
    for (double& fraction : fractions) fraction /= sum;
  }
  return fractions;
}

bool look_says_header(const XmlElement& table) {
  const XmlElement* properties = table.child("tblPr");
  const XmlElement* look = properties ? properties->child("tblLook") : nullptr;
  if (!look) return false;
  if (const auto first_row = look->attr("w:firstRow")) return *first_row == "1";
  const auto value = look->attr("w:val");
  const auto bits = value ? parse_i64(*value, 16) : std::nullopt;
  return bits && (*bits & 0x20) != 0;
}

}  // namespace

std::optional<ast::Block> read_table(const DocxContext& context, const XmlElement& table,
                                     DocxReadState& state) {
  std::vector<RowRecord> rows;
  for (const auto& node : table.children) {
    const XmlElement* row = node.element();
    if (row && row->name == "tr") rows.push_back(read_table_row(context, *row, state));
  }
  if (rows.empty()) return std::nullopt;
  const std::vector<double> fractions = column_fractions(context, table);

  std::vector<std::size_t> head;
  std::vector<std::size_t> body;
  std::size_t first = 0;
  bool previous_head = false;
  if (look_says_header(table)) {
    head.push_back(0);
    first = 1;
    previous_head = true;
  }
  for (std::size_t i = first; i < rows.size(); ++i) {
    const bool pulled =
        previous_head && std::any_of(rows[i].cells.begin(), rows[i].cells.end(),
                                     [](const CellRecord& c) { return c.continues_merge; });
    previous_head = rows[i].header || pulled;
    (previous_head ? head : body).push_back(i);
  }

  // Every cell of every row keeps a column: the table is as wide as its grid or its widest
  // row, whichever is wider, each row's spans counted only as far as the grid reaches.
  const std::size_t grid = fractions.size();
  const auto row_width = [&](const RowRecord& row) {
    std::size_t width = 0;
    for (const CellRecord& cell : row.cells) width += columns_taken(cell.col_span, width, grid);
    return width;
  };
  std::size_t count = grid;
  for (const RowRecord& row : rows) count = std::max(count, row_width(row));
  // The first body row gives the alignments of the columns it reaches, each cell's as many
  // times as the columns it takes; a span of 0 gives none.
  std::vector<Alignment> alignments;
  if (!body.empty()) {
    std::size_t column = 0;
    for (const CellRecord& cell : rows[body.front()].cells) {
      const std::size_t taken = columns_taken(cell.col_span, column, grid);
      column += taken;
      if (cell.col_span != 0) alignments.insert(alignments.end(), taken, cell.alignment);
    }
  }

  auto out = Box<ast::Table>();
  for (std::size_t i = 0; i < count; ++i) {
    // Columns past the grid have no width of their own.
    const ast::ColWidth width = i < grid ? ast::ColWidth{fractions[i]} : ast::ColWidth{};
    const Alignment alignment = i < alignments.size() ? alignments[i] : Alignment::AlignDefault;
    out->colspecs.push_back(ast::ColSpec{alignment, width});
  }
  if (const XmlElement* properties = table.child("tblPr")) {
    if (const XmlElement* caption = properties->child("tblCaption")) {
      const auto text = caption->attr("w:val");
      if (text && !text->empty()) {
        ast::Inlines inlines;
        ast::text_to_inlines(*text, inlines);
        out->caption.blocks.push_back(ast::Plain{inlines});
        out->caption.short_caption = std::move(inlines);
      }
    }
  }
  const auto group_rows = [&](const std::vector<std::size_t>& group) {
    const auto spans = compute_row_spans(rows, group);
    std::vector<ast::Row> assembled;
    for (std::size_t g = 0; g < group.size(); ++g) {
      assembled.push_back(assemble_row(rows[group[g]], spans[g]));
    }
    fit_rows_to_columns(assembled, count, grid, state.padding_left);
    // The rows and their cells, the empty ones that padding added among them.
    std::uint64_t nodes = assembled.size();
    for (const ast::Row& row : assembled) nodes += row.cells.size();
    charge_tree(context, state, nodes * kTreeNodeBytes);
    return assembled;
  };
  out->head.rows = group_rows(head);
  out->bodies.push_back(ast::TableBody{{}, 0, {}, group_rows(body)});
  return ast::Block{std::move(out)};
}

}  // namespace vel::docx
