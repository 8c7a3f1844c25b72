// Tables as plain text: a simple table (header, rule, rows), a multiline table (framed by
// full rules, rows apart) when cells need several lines or columns have relative widths, and
// a grid table (boxed cells) when cells span or hold more than one paragraph.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "table/grid.hpp"
#include "table/layout.hpp"
#include "text/render.hpp"

namespace vel::text {
namespace {

using table::grid_row_lines;
using table::grid_table_rule;
using table::starting_cells;
using table::TableLayout;

// The cell texts of one row.
using TextRow = std::vector<std::string>;

template <typename Pred>
bool any_cell(const ast::Table& table, Pred&& pred) {
  bool found = false;
  ast::for_each_table_row(table, [&](const ast::Row& row) {
    if (!found) found = std::ranges::any_of(row.cells, pred);
  });
  return found;
}

bool has_complex_cell(const ast::Table& table) {
  return any_cell(table, [](const ast::Cell& cell) {
    if (cell.row_span > 1 || cell.col_span > 1 || cell.blocks.size() > 1) return true;
    return cell.blocks.size() == 1 && !std::holds_alternative<ast::Plain>(cell.blocks[0]) &&
           !std::holds_alternative<ast::Para>(cell.blocks[0]);
  });
}

bool has_direct_line_break(const ast::Inlines& inlines) {
  return std::ranges::any_of(
      inlines, [](const ast::Inline& i) { return std::holds_alternative<ast::LineBreak>(i); });
}

bool has_cell_line_break(const ast::Table& table) {
  return any_cell(table, [](const ast::Cell& cell) {
    return std::ranges::any_of(cell.blocks, [](const ast::Block& block) {
      if (const auto* plain = std::get_if<ast::Plain>(&block.variant())) {
        return has_direct_line_break(plain->inlines);
      }
      if (const auto* para = std::get_if<ast::Para>(&block.variant())) {
        return has_direct_line_break(para->inlines);
      }
      return false;
    });
  });
}

bool has_content(const ast::Row& row) {
  return std::ranges::any_of(row.cells, [](const ast::Cell& c) { return !c.blocks.empty(); });
}

bool has_fraction(const std::vector<ast::ColSpec>& specs) {
  return std::ranges::any_of(specs,
                             [](const ast::ColSpec& spec) { return !spec.width.is_default(); });
}

const ast::ColSpec* spec_at(const ast::Table& table, std::size_t i) {
  return i < table.colspecs.size() ? &table.colspecs[i] : nullptr;
}

ast::Alignment alignment_at(const ast::Table& table, std::size_t i) {
  const ast::ColSpec* spec = spec_at(table, i);
  return spec != nullptr ? spec->alignment : ast::Alignment::AlignDefault;
}

// floor(available × fraction) as a count. A fraction above 1 would ask for more than the
// width there is, and a huge one for rules and padding that exhaust memory, so the share is
// capped at the available width.
std::size_t fraction_share(std::size_t available, double fraction) {
  const std::uint64_t share = saturating_u64(std::floor(static_cast<double>(available) * fraction));
  return static_cast<std::size_t>(std::min<std::uint64_t>(share, available));
}

std::size_t available_width(const PlainWriter& w) {
  return static_cast<std::size_t>(w.has_width ? w.width : kDefaultWidth);
}

std::string cell_plain_text(PlainWriter& w, const ast::Blocks& blocks) {
  return join_chunks(render_container_blocks(w, blocks), " ");
}

std::size_t widest_line(std::string_view text) {
  std::size_t widest = 0;
  for (const std::string_view line : split_text_lines(text)) {
    widest = std::max(widest, count_chars(line));
  }
  return widest;
}

std::size_t natural_width(const std::vector<TextRow>& rows, std::size_t column) {
  std::size_t widest = 0;
  for (const TextRow& row : rows) {
    if (column < row.size()) widest = std::max(widest, widest_line(row[column]));
  }
  return widest;
}

Widths column_widths(const PlainWriter& w, const ast::Table& table,
                     const std::vector<TextRow>& rows, std::size_t n) {
  const std::size_t t = available_width(w);
  const std::size_t available = t > n - 1 ? t - (n - 1) : 0;
  Widths widths(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ast::ColSpec* spec = spec_at(table, i);
    const std::size_t natural = natural_width(rows, i) + 2;
    if (spec == nullptr || spec->width.is_default()) {
      widths[i] = natural;
      continue;
    }
    const std::size_t share = fraction_share(available, *spec->width.width);
    widths[i] = w.has_width ? share : std::max(share, natural);
  }
  return widths;
}

std::string format_table_row(const ast::Table& table, const TextRow& row, const Widths& widths) {
  std::vector<std::vector<std::string_view>> cells;
  std::size_t height = 1;
  for (const std::string& text : row) {
    cells.push_back(split_text_lines(text));
    height = std::max(height, cells.back().size());
  }
  std::string out;
  for (std::size_t j = 0; j < height; ++j) {
    std::string line;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      std::string_view text;
      if (i < cells.size() && j < cells[i].size()) text = cells[i][j];
      const std::size_t length = count_chars(text);
      const std::size_t padding = widths[i] > length ? widths[i] - length : 0;
      std::size_t right = padding;
      switch (alignment_at(table, i)) {
        case ast::Alignment::AlignRight:
          line.append(padding, ' ');
          right = 0;
          break;
        case ast::Alignment::AlignCenter:
          line.append(padding / 2, ' ');
          right = padding - padding / 2;
          break;
        default:
          break;
      }
      line += text;
      if (i + 1 < widths.size()) {
        line.append(right, ' ');
        line += ' ';
      }
    }
    if (j > 0) out += '\n';
    if (!line.empty()) {
      out += "  ";
      out += line;
    }
  }
  return out;
}

std::string column_rule(const Widths& widths) {
  std::string rule = "  ";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) rule += ' ';
    rule.append(widths[i], '-');
  }
  return rule;
}

std::string full_rule(const Widths& widths) {
  std::size_t length = widths.size() - 1;
  for (const std::size_t width : widths) length += width;
  return "  " + std::string(length, '-');
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Every row is padded to the widths of all the columns, cells or not: each row's text is
// charged as it is made, for what it adds to its cells' texts (charged as they were
// written), so that tables nested in cells count each text once. Nothing more is made once
// the budget refuses.
bool charge_row(PlainWriter& w, const std::string& text, const TextRow& cells) {
  std::uint64_t cell_texts = 0;
  for (const std::string& cell : cells) cell_texts += cell.size();
  const std::uint64_t added = text.size() > cell_texts ? text.size() - cell_texts : 0;
  return w.budget->charge(BudgetItem::Output, added);
}

std::string simple_table(PlainWriter& w, const ast::Table& table,
                         const std::vector<TextRow>& head, const std::vector<TextRow>& body,
                         const Widths& widths) {
  std::vector<std::string> lines;
  for (const TextRow& row : head) lines.push_back(format_table_row(table, row, widths));
  lines.push_back(column_rule(widths));
  for (const TextRow& row : body) {
    if (w.stopped()) return {};
    std::string text = format_table_row(table, row, widths);
    charge_row(w, text, row);
    if (!text.empty()) lines.push_back(std::move(text));
  }
  if (head.empty()) lines.push_back(column_rule(widths));
  return join_lines(lines);
}

std::string multiline_table(PlainWriter& w, const ast::Table& table,
                            const std::vector<TextRow>& head, const std::vector<TextRow>& body,
                            const Widths& widths) {
  std::vector<std::string> lines;
  if (!head.empty()) {
    lines.push_back(full_rule(widths));
    for (const TextRow& row : head) lines.push_back(format_table_row(table, row, widths));
  }
  lines.push_back(column_rule(widths));
  for (std::size_t r = 0; r < body.size(); ++r) {
    if (w.stopped()) return {};
    if (r > 0) lines.emplace_back();
    std::string text = format_table_row(table, body[r], widths);
    charge_row(w, text, body[r]);
    if (!text.empty()) lines.push_back(std::move(text));
  }
  // A lone row would otherwise touch the closing rule.
  if (body.size() == 1) lines.emplace_back();
  lines.push_back(head.empty() ? column_rule(widths) : full_rule(widths));
  return join_lines(lines);
}

// ---- grid layout ----

// A cell's lines as a grid lays them out: without a width, a rule or a table in the cell
// takes the width it would take outside; with one, as wide as the cell. gather keeps the
// notes met for the list at the end, which only the rendering that measures a cell does.
// Returns whether the cell was rendered; a cell of a nested grid given the same width in the
// same state as before is not, and shows the lines it showed then, its notes and marks
// counted as if it were rendered again.
bool render_cell_lines(PlainWriter& w, const ast::Blocks& blocks,
                       std::optional<std::size_t> width, bool gather,
                       std::vector<std::string>& lines) {
  // An outermost grid asks for each of its cells once for each width: only the cells of a
  // grid nested in a cell, which is written again each time that cell is, are kept.
  const bool kept = w.grid_depth > 1;
  const CellKey key{&blocks, width.has_value(), width.value_or(0), w.note_counter,
                    w.first_in_container, w.in_note};
  if (kept) {
    if (const auto found = w.cell_renders.find(key); found != w.cell_renders.end()) {
      const CellRender& render = found->second;
      if (gather) {
        w.pending_notes.insert(w.pending_notes.end(), render.notes.begin(), render.notes.end());
      }
      w.note_counter += render.marks;
      lines = render.lines;
      return false;
    }
  }
  const bool saved_has_width = w.has_width;
  const std::uint64_t saved_width = w.width;
  const std::size_t saved_notes = w.pending_notes.size();
  w.has_width = width.has_value();
  w.width = width.value_or(0);
  const std::string text = join_chunks(render_container_blocks(w, blocks), "\n\n");
  w.has_width = saved_has_width;
  w.width = saved_width;
  CellRender render;
  render.notes.assign(w.pending_notes.begin() + static_cast<std::ptrdiff_t>(saved_notes),
                      w.pending_notes.end());
  render.marks = w.note_counter - key.note_counter;
  if (!gather) w.pending_notes.resize(saved_notes);
  lines.clear();
  for (const std::string_view line : split_at_line_feeds(text)) lines.emplace_back(line);
  if (kept) {
    // A copy of the lines, kept for as long as the outermost grid is written: their text was
    // charged as the cell was rendered, each copy once; what holds them is charged here.
    w.budget->charge(BudgetItem::Output, sizeof(CellKey) + sizeof(CellRender) +
                                             lines.size() * sizeof(std::string));
    render.lines = lines;
    w.cell_renders.emplace(key, std::move(render));
  }
  return true;
}

}  // namespace

Widths grid_column_widths(const PlainWriter& w, const std::vector<ast::ColSpec>& specs,
                          const Widths& natural) {
  const std::size_t m = specs.size();
  Widths widths(m, 0);
  if (has_fraction(specs)) {
    const std::size_t t = available_width(w);
    const std::size_t available = t > m ? t - m : 0;
    std::size_t used = 0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
      const ast::ColWidth& width = specs[i].width;
      if (!width.is_default()) widths[i] = fraction_share(available, *width.width);
      used += widths[i];
    }
    widths[m - 1] = available > used ? available - used : 0;
    if (!w.has_width) {
      for (std::size_t i = 0; i < m; ++i) widths[i] = std::max(widths[i], natural[i]);
    }
    return widths;
  }
  if (!w.has_width) return natural;
  // Fair shares: columns narrower than an equal share keep their natural width, and the
  // others split what remains, the last taking the rounding rest.
  const std::size_t total = static_cast<std::size_t>(w.width);
  const std::size_t available = total > m + 1 ? total - (m + 1) : 0;
  std::vector<bool> fixed(m, false);
  std::size_t unfixed = m;
  std::size_t rest = available;
  bool progress = true;
  while (unfixed > 0 && progress) {
    progress = false;
    const std::size_t share = rest / unfixed;
    for (std::size_t i = 0; i < m; ++i) {
      if (fixed[i] || natural[i] > share) continue;
      fixed[i] = true;
      widths[i] = natural[i];
      rest -= natural[i];
      --unfixed;
      progress = true;
    }
  }
  if (unfixed > 0) {
    const std::size_t share = rest / unfixed;
    std::size_t last = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (fixed[i]) continue;
      widths[i] = share;
      last = i;
    }
    std::size_t sum = 0;
    for (const std::size_t width : widths) sum += width;
    if (available > sum) widths[last] += available - sum;
  }
  return widths;
}

namespace {

// The blocks of the cell that starts at each position of a row; covered positions show
// nothing.
std::vector<const ast::Blocks*> position_blocks(const TableLayout& layout, std::size_t r) {
  std::vector<const ast::Blocks*> blocks;
  for (const ast::Cell* cell : starting_cells(layout.runs(r))) {
    blocks.push_back(cell != nullptr ? &cell->blocks : nullptr);
  }
  return blocks;
}

// The lines of row r, each cell at its column's width (without one past the last column),
// its notes numbered as when it was measured. reused counts the bytes of the lines of cells
// shown as rendered before, whose texts were charged then.
void grid_row(PlainWriter& w, const TableLayout& layout, std::size_t r, const Widths& widths,
              const std::vector<std::uint64_t>& first_notes, std::size_t& next_cell,
              std::vector<std::string>& lines, std::uint64_t& reused) {
  table::CellLines cells;
  std::size_t height = 1;
  const std::vector<const ast::Blocks*> blocks = position_blocks(layout, r);
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    cells.emplace_back();
    if (blocks[j] == nullptr) continue;
    std::optional<std::size_t> width;
    if (j < widths.size()) width = std::max<std::size_t>(widths[j] > 2 ? widths[j] - 2 : 0, 1);
    w.note_counter = first_notes[next_cell++];
    if (!render_cell_lines(w, *blocks[j], width, false, cells.back())) {
      for (const std::string& line : cells.back()) reused += line.size();
    }
    height = std::max(height, cells.back().size());
  }
  for (std::string& line : grid_row_lines(widths, cells, 0, height)) {
    lines.push_back(std::move(line));
  }
}

std::string grid_table(PlainWriter& w, const ast::Table& table, const TableLayout& layout) {
  std::vector<std::size_t> header;
  std::vector<std::size_t> body;
  for (std::size_t r = 0; r < layout.size(); ++r) {
    const bool head = r < table.head.rows.size() && has_content(layout.row(r));
    (head ? header : body).push_back(r);
  }

  // Every cell is measured without a width, in the order the rows are written; that
  // rendering gathers the cells' notes, and the note count each cell starts from numbers its
  // marks when it is written.
  const std::size_t m = layout.columns();
  Widths natural(m, 2);
  std::vector<std::uint64_t> first_notes;
  std::vector<std::string> lines;
  for (const auto* rows : {&header, &body}) {
    for (const std::size_t r : *rows) {
      if (w.stopped()) return {};
      const std::vector<const ast::Blocks*> blocks = position_blocks(layout, r);
      for (std::size_t j = 0; j < blocks.size(); ++j) {
        if (blocks[j] == nullptr) continue;
        first_notes.push_back(w.note_counter);
        render_cell_lines(w, *blocks[j], std::nullopt, true, lines);
        if (j >= m) continue;
        for (const std::string& line : lines) {
          natural[j] = std::max(natural[j], count_chars(line) + 2);
        }
      }
    }
  }
  const std::uint64_t after_notes = w.note_counter;
  const Widths widths = grid_column_widths(w, layout.colspecs(), natural);

  std::vector<ast::Alignment> alignments;
  for (const ast::ColSpec& spec : layout.colspecs()) alignments.push_back(spec.alignment);
  lines.clear();
  std::size_t next_cell = 0;
  std::uint64_t reused = 0;
  if (!header.empty()) {
    lines.push_back(grid_table_rule(widths, '-', nullptr));
    for (const std::size_t r : header) {
      grid_row(w, layout, r, widths, first_notes, next_cell, lines, reused);
    }
    lines.push_back(grid_table_rule(widths, '=', &alignments));
  } else {
    lines.push_back(grid_table_rule(widths, '-', &alignments));
  }
  const std::string rule = grid_table_rule(widths, '-', nullptr);
  for (const std::size_t r : body) {
    if (w.stopped()) return {};
    // What the row's lines add to its cells' texts is charged: a cell rendered here charges
    // its own, and one rendered before was charged then.
    const OutputMark mark(*w.budget, 0);
    const std::size_t first_line = lines.size();
    reused = 0;
    grid_row(w, layout, r, widths, first_notes, next_cell, lines, reused);
    lines.push_back(rule);
    std::uint64_t written = 0;
    for (std::size_t i = first_line; i < lines.size(); ++i) written += lines[i].size() + 1;
    mark.charge(*w.budget, written > reused ? written - reused : 0);
  }
  w.note_counter = after_notes;
  return join_lines(lines);
}

// Raises the count of enclosing grid tables for as long as it lives.
class GridLevel {
 public:
  explicit GridLevel(PlainWriter& w) : w_(w) { ++w_.grid_depth; }
  GridLevel(const GridLevel&) = delete;
  GridLevel& operator=(const GridLevel&) = delete;
  ~GridLevel() { --w_.grid_depth; }

 private:
  PlainWriter& w_;
};

}  // namespace

std::string render_plain_table(PlainWriter& w, const ast::Table& table) {
  const bool grid = !table.colspecs.empty() && w.grid_depth < kMaxGridNesting &&
                    has_complex_cell(table);
  std::optional<GridLevel> level;
  if (grid) level.emplace(w);

  const TableLayout layout(table, *w.budget);
  if (grid) {
    std::size_t n = 0;
    for (std::size_t r = 0; r < layout.size(); ++r) {
      const bool in_head = r < table.head.rows.size();
      if (!in_head || has_content(layout.row(r))) n = std::max(n, layout.positions(r));
    }
    if (n == 0 || w.stopped()) return {};
    std::string text = grid_table(w, table, layout);
    // No cell of an outermost grid is rendered again once it is written.
    if (w.grid_depth == 1) w.cell_renders.clear();
    return text;
  }

  // The one pass that gathers the notes of the cells.
  std::vector<TextRow> head;
  std::vector<TextRow> body;
  std::size_t n = 0;
  for (std::size_t r = 0; r < layout.size(); ++r) {
    if (w.stopped()) return {};
    const bool in_head = r < table.head.rows.size();
    if (in_head && !has_content(layout.row(r))) continue;
    // Positions a span covers are empty texts; those after the row's last cell are left out,
    // as a missing text is an empty one.
    TextRow texts;
    for (const table::Run& run : layout.runs(r)) {
      if (run.fill != table::Fill::Cell) continue;
      texts.resize(run.column);
      texts.push_back(cell_plain_text(w, run.cell->blocks));
    }
    n = std::max(n, layout.positions(r));
    // The texts of the row's positions, the empty ones a span leaves among them.
    w.budget->charge(BudgetItem::Output, texts.size() * sizeof(std::string));
    (in_head ? head : body).push_back(std::move(texts));
  }
  if (n == 0 || w.stopped()) return {};

  std::vector<TextRow> all = head;
  all.insert(all.end(), body.begin(), body.end());
  const Widths widths = column_widths(w, table, all, n);
  if (has_fraction(table.colspecs) || has_cell_line_break(table)) {
    return multiline_table(w, table, head, body, widths);
  }
  return simple_table(w, table, head, body, widths);
}

}  // namespace vel::text
