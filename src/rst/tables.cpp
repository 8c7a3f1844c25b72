// Tables: a table directive around a captioned table, a simple table when every cell is one
// line of text and no width is asked for, a grid table otherwise.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "rst/render.hpp"
#include "table/layout.hpp"

namespace vel::rst {
namespace {

// The width a grid table may take, as the text writers lay tables out.
constexpr std::size_t kLineWidth = 72;

// Columns are counted as docutils counts them: a wide character takes two. A simple table's
// lines are measured with combining characters taking none, but a grid table's borders are
// found with each of them taking a column of its own (and no grid holds one: see
// write_grid_table).
constexpr CombiningColumn kGridCombining = CombiningColumn::Own;

bool is_simple_cell(const ast::Cell& cell) {
  if (cell.row_span > 1 || cell.col_span > 1) return false;
  if (cell.blocks.empty()) return true;
  return cell.blocks.size() == 1 && (std::holds_alternative<ast::Plain>(cell.blocks[0]) ||
                                     std::holds_alternative<ast::Para>(cell.blocks[0]));
}

bool is_simple_table(const ast::Table& table) {
  if (table.colspecs.size() < 2) return false;
  for (const ast::ColSpec& spec : table.colspecs) {
    if (!spec.width.is_default()) return false;
  }
  for (const ast::Row* row : ast::table_rows(table)) {
    for (const ast::Cell& cell : row->cells) {
      if (!is_simple_cell(cell)) return false;
    }
  }
  return true;
}

// ---- Simple form -----------------------------------------------------------------------

std::string simple_cell_text(const ast::Cell& cell, RstState& state) {
  if (cell.blocks.empty()) return {};
  const ast::Inlines* inlines = nullptr;
  if (const auto* p = std::get_if<ast::Plain>(&cell.blocks[0])) inlines = &p->inlines;
  if (const auto* p = std::get_if<ast::Para>(&cell.blocks[0])) inlines = &p->inlines;
  std::string text;
  rst_inlines(*inlines, text, state);
  // A simple cell is one line: breaks inside it would end the row.
  return escape_literal_marker(
      escape_block_start(std::string(trim_markers_and_space(one_line(text)))));
}

// Charges the empty texts that pad a row of `have` texts to `columns`: a table of many
// columns over many short rows would otherwise ask for their product.
bool charge_padding(RstState& state, std::size_t have, std::size_t columns) {
  if (have >= columns) return state.budget->ok();
  return state.budget->charge(BudgetItem::Output, (columns - have) * sizeof(std::string));
}

std::vector<std::string> simple_row_texts(const ast::Row& row, std::size_t columns,
                                          RstState& state) {
  std::vector<std::string> texts;
  for (const ast::Cell& cell : row.cells) texts.push_back(simple_cell_text(cell, state));
  if (!charge_padding(state, texts.size(), columns)) return std::vector<std::string>(1);
  if (texts.size() < columns) texts.resize(columns);
  // An empty first cell would make the row continue the one above.
  if (texts[0].empty()) texts[0] = "\\ ";
  return texts;
}

void simple_table_rule(const std::vector<std::size_t>& widths, std::string& out) {
  for (std::size_t e = 0; e < widths.size(); ++e) {
    if (e > 0) out.push_back(kSpaceMarker);
    out.append(widths[e], '=');
  }
  out.push_back('\n');
}

void simple_table_row(const std::vector<std::size_t>& widths,
                      const std::vector<std::string>& texts, std::string& out) {
  for (std::size_t e = 0; e < widths.size(); ++e) {
    out += texts[e];
    if (e + 1 < widths.size()) {
      out.append(widths[e] - column_width(texts[e]), kSpaceMarker);
      out.push_back(' ');
    }
  }
  out.push_back('\n');
}

bool has_content(const ast::Row& row) {
  return std::any_of(row.cells.begin(), row.cells.end(),
                     [](const ast::Cell& cell) { return !cell.blocks.empty(); });
}

// Writes nothing and returns false when a row would be too long a line for docutils.
bool write_simple_table(const ast::Table& table, std::string& out, RstState& state) {
  // A row wider than the table widens it, so that no cell's text is left out.
  const std::size_t columns = table::table_width(table);
  std::vector<std::vector<std::string>> head;
  std::vector<std::vector<std::string>> body;
  for (const ast::Row& row : table.head.rows) {
    if (has_content(row)) head.push_back(simple_row_texts(row, columns, state));
  }
  for (const ast::TableBody& b : table.bodies) {
    for (const ast::Row& row : b.head) body.push_back(simple_row_texts(row, columns, state));
    for (const ast::Row& row : b.body) body.push_back(simple_row_texts(row, columns, state));
  }
  for (const ast::Row& row : table.foot.rows) {
    body.push_back(simple_row_texts(row, columns, state));
  }
  if (state.stopped() || (head.empty() && body.empty())) return true;
  // A table of head rows alone is written as a body: a head rule with nothing under it
  // is refused.
  if (body.empty()) std::swap(head, body);

  std::vector<std::size_t> widths(columns, 1);
  for (const auto* part : {&head, &body}) {
    for (const auto& texts : *part) {
      for (std::size_t e = 0; e < columns; ++e) {
        widths[e] = std::max(widths[e], column_width(texts[e]));
      }
    }
  }
  std::size_t line = columns - 1;
  for (const std::size_t w : widths) line += w;
  if (line > kMaxLineChars - kIndentRoom) return false;
  simple_table_rule(widths, out);
  // Every row is padded to the widest text of each column: charged row by row.
  const auto write_row = [&](const std::vector<std::string>& texts) {
    if (state.stopped()) return;
    const OutputMark mark = state.mark(out);
    simple_table_row(widths, texts, out);
    state.charge(mark, out);
  };
  if (!head.empty()) {
    for (const auto& texts : head) write_row(texts);
    simple_table_rule(widths, out);
  }
  for (const auto& texts : body) write_row(texts);
  simple_table_rule(widths, out);
  out.push_back('\n');
  return true;
}

// ---- Grid form -------------------------------------------------------------------------

// The texts of every row, one per position: a covered position is an empty cell, so every
// cell stays in its column.
std::vector<std::vector<std::string>> grid_rows(const ast::Table& table, RstState& state) {
  const table::TableLayout layout(table, *state.budget);
  const std::size_t columns = layout.columns();
  std::vector<std::vector<std::string>> texts;
  texts.reserve(layout.size());
  for (std::size_t r = 0; r < layout.size(); ++r) {
    // A text for every position of every row, cells or not: charged row by row.
    if (!charge_padding(state, 0, columns)) break;
    std::vector<std::string> cells;
    for (const ast::Cell* cell : table::starting_cells(layout.runs(r))) {
      std::string text;
      if (cell != nullptr) {
        const ApartText apart(state);
        rst_blocks(cell->blocks, text, state);
        apply_indents(text, state);
        text.resize(trim_end(text).size());
      }
      cells.push_back(std::move(text));
    }
    if (cells.size() < columns) cells.resize(columns);
    texts.push_back(std::move(cells));
  }
  return texts;
}

std::vector<std::size_t> grid_column_widths(const std::vector<std::vector<std::string>>& rows,
                                            const ast::Table& table, std::size_t columns,
                                            std::size_t available) {
  std::vector<std::size_t> widths(columns, 1);
  for (const auto& row : rows) {
    for (std::size_t e = 0; e < row.size(); ++e) {
      widths[e] = std::max(widths[e], text_width(row[e], kGridCombining));
    }
  }
  for (std::size_t e = 0; e < columns && e < table.colspecs.size(); ++e) {
    const auto& fraction = table.colspecs[e].width.width;
    if (!fraction) continue;
    const double product = std::floor(static_cast<double>(available) * *fraction);
    // A width fraction beyond 1 asks for more than the line: cap it there.
    const std::uint64_t x = std::min<std::uint64_t>(saturating_u64(product), available);
    const std::size_t asked = x > 3 ? static_cast<std::size_t>(x - 2) : 1;
    widths[e] = std::max(widths[e], asked);
  }
  return widths;
}

std::vector<std::string> wrap_cell_lines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  for (std::string_view piece : split_at_line_feeds(text)) {
    const std::string flat = flatten_markers(piece);
    if (column_width(flat, kGridCombining) <= width) {
      lines.emplace_back(trim_end(flat));
      continue;
    }
    std::string line;
    std::size_t line_chars = 0;
    bool started = false;
    std::size_t start = 0;
    while (start <= flat.size()) {
      std::size_t end = flat.find(' ', start);
      if (end == std::string::npos) end = flat.size();
      const std::string_view word(flat.data() + start, end - start);
      start = end + 1;
      if (word.empty()) continue;
      const std::size_t word_chars = column_width(word, kGridCombining);
      if (started && line_chars + 1 + word_chars <= width) {
        line.push_back(' ');
        line += word;
        line_chars += 1 + word_chars;
      } else {
        if (started) lines.push_back(std::move(line));
        line.assign(word);
        line_chars = word_chars;
        started = true;
      }
    }
    if (started) lines.push_back(std::move(line));
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// Narrows the columns of a grid too wide for docutils' line length limit, each to a fair
// share of the line but never below its longest word, so that cell texts wrap.
void fit_line_length(const std::vector<std::vector<std::string>>& rows,
                     std::vector<std::size_t>& widths) {
  const std::size_t columns = widths.size();
  std::size_t line = 1;
  for (const std::size_t w : widths) line += w + 3;
  const std::size_t limit = kMaxLineChars - kIndentRoom;
  if (line <= limit || 3 * columns + 1 >= limit) return;
  const std::size_t share = std::max<std::size_t>(1, (limit - 3 * columns - 1) / columns);
  for (std::size_t e = 0; e < columns; ++e) {
    if (widths[e] <= share) continue;
    std::size_t longest_word = 1;
    for (const auto& row : rows) {
      if (e >= row.size()) continue;
      const std::string flat = flatten_markers(row[e]);
      std::size_t start = 0;
      while (start <= flat.size()) {
        std::size_t end = flat.find_first_of(" \n", start);
        if (end == std::string::npos) end = flat.size();
        const std::string_view word(flat.data() + start, end - start);
        longest_word = std::max(longest_word, column_width(word, kGridCombining));
        start = end + 1;
      }
    }
    widths[e] = std::max(share, longest_word);
  }
}

void rst_grid_rule(const std::vector<std::size_t>& widths, char fill, std::string& out) {
  out.push_back('+');
  for (std::size_t w : widths) {
    out.append(w + 2, fill);
    out.push_back('+');
  }
  out.push_back('\n');
}

// A table too wide for a grid within docutils' line length limit, even with its columns
// narrowed to their longest words, or one that docutils would cut wrongly as a grid: a list
// table, each row a list of its cells' texts, which no line of the table's width holds.
void write_list_table(const std::vector<std::vector<std::string>>& texts, std::size_t head_rows,
                      std::string& out, RstState& state) {
  // Columns sized by their content: an even share of a hundred each is none from a hundred
  // columns on, which docutils' HTML writer cannot divide by.
  out += ".. list-table::\n   :widths: auto\n";
  // Every row a head row is refused, as a grid's head rule after its last row is.
  if (head_rows > 0 && head_rows < texts.size()) {
    out += "   :header-rows: ";
    out += std::to_string(head_rows);
    out.push_back('\n');
  }
  out.push_back('\n');
  for (const auto& row : texts) {
    if (state.stopped()) return;
    const OutputMark mark = state.mark(out);
    for (std::size_t e = 0; e < row.size(); ++e) {
      // Each cell's blocks on lines of their own under its marker.
      out += e == 0 ? "   * -\n" : "     -\n";
      if (trim_markers_and_space(row[e]).empty()) continue;
      out.push_back('\n');
      append_indented_lines(row[e], "       ", out);
      out.push_back('\n');
    }
    state.charge(mark, out);
  }
  out.push_back('\n');
}

bool holds_combining(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (unicode::is_combining(next_char(text, pos))) return true;
  }
  return false;
}

void write_grid_table(const ast::Table& table, std::string& out, RstState& state) {
  auto texts = grid_rows(table, state);
  if (state.stopped()) return;
  // Every row holds a text for each grid column.
  const std::size_t columns = texts.empty() ? 0 : texts.front().size();
  // Rows without a single cell have nothing a grid could show.
  if (columns == 0) {
    out.push_back('\n');
    return;
  }
  // docutils finds a grid's borders with a combining character taking a column of its own,
  // but cuts the cells' text with it taking none, and keeps that cut on the cell's later
  // lines: a cell on or under such a line takes in a border's bar however the line is
  // padded. A list table finds its cells by their indentation instead.
  const auto combining_row = [](const std::vector<std::string>& row) {
    return std::any_of(row.begin(), row.end(), holds_combining);
  };
  if (std::any_of(texts.begin(), texts.end(), combining_row)) {
    write_list_table(texts, table.head.rows.size(), out, state);
    return;
  }
  const std::size_t available = columns > kLineWidth + 1 ? 0 : kLineWidth - (columns - 1);
  auto widths = grid_column_widths(texts, table, columns, available);
  fit_line_length(texts, widths);
  std::size_t line = 1;
  for (const std::size_t w : widths) line += w + 3;
  if (line > kMaxLineChars - kIndentRoom) {
    write_list_table(texts, table.head.rows.size(), out, state);
    return;
  }

  const std::size_t head_rows = table.head.rows.size();
  rst_grid_rule(widths, '-', out);
  for (std::size_t r = 0; r < texts.size(); ++r) {
    // Every row is as wide as the whole grid: charged row by row, for what it adds to its
    // cells' texts (charged as they were written), so that tables nested in cells count
    // each text once rather than once for every table around it.
    if (state.stopped()) return;
    const std::size_t before = out.size();
    std::uint64_t cell_texts = 0;
    for (const std::string& text : texts[r]) cell_texts += text.size();
    std::vector<std::vector<std::string>> cells;
    std::size_t height = 0;
    for (std::size_t e = 0; e < columns; ++e) {
      cells.push_back(wrap_cell_lines(texts[r][e], widths[e]));
      height = std::max(height, cells.back().size());
    }
    for (std::size_t k = 0; k < height; ++k) {
      out.push_back('|');
      for (std::size_t e = 0; e < columns; ++e) {
        const std::string_view line = k < cells[e].size() ? cells[e][k] : std::string_view();
        out.push_back(' ');
        out += line;
        out.append(widths[e] - std::min(widths[e], column_width(line, kGridCombining)), ' ');
        out += " |";
      }
      out.push_back('\n');
    }
    rst_grid_rule(widths, r + 1 == head_rows && r + 1 < texts.size() ? '=' : '-', out);
    const std::uint64_t grown = out.size() - before;
    state.budget->charge(BudgetItem::Output, grown > cell_texts ? grown - cell_texts : 0);
  }
  out.push_back('\n');
}

void write_uncaptioned_table(const ast::Table& table, std::string& out, RstState& state) {
  if (is_simple_table(table)) {
    const RegistryMark mark = mark_registry(state);
    if (write_simple_table(table, out, state)) return;
    // Its cells are written again in the grid.
    restore_registry(state, mark);
  }
  write_grid_table(table, out, state);
}

}  // namespace

void rst_table(const ast::Table& table, std::string& out, RstState& state) {
  if (table.caption.blocks.empty()) {
    write_uncaptioned_table(table, out, state);
    return;
  }
  std::string caption;
  {
    const ApartText apart(state);
    rst_caption_blocks(table.caption.blocks, caption, state);
    apply_indents(caption, state);
  }
  std::string inner;
  write_uncaptioned_table(table, inner, state);
  // A table directive without a table is refused.
  if (trim_end(inner).empty()) return;
  out += ".. table:: ";
  out += trim_markers_and_space(one_line(caption));
  out += "\n\n";
  append_indented_lines(inner, "   ", out);
}

}  // namespace vel::rst
