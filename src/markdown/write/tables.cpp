// Tables: the choice of form per flavour, pipe, simple, multiline and grid tables, and the
// HTML fallback for the tables and figures a flavour cannot write.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <variant>

#include "ast/helpers.hpp"
#include "ast/note_budget.hpp"
#include "ast/walk.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "html/write/document.hpp"
#include "markdown/write/internal.hpp"
#include "table/grid.hpp"
#include "table/layout.hpp"

namespace vel::markdown {
namespace {

using table::CellLines;
using table::LineWidth;
using table::grid_row_lines;
using table::grid_table_rule;
using table::starting_cells;
using table::TableLayout;
using Widths = std::vector<std::size_t>;
using TextRow = std::vector<std::string>;

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// The columns a text takes on screen: a reader of the simple, multiline and grid tables finds
// a cell's place by where its column's dashes and borders stand, so a wide character takes
// two columns there.
std::size_t display_width(std::string_view text) { return column_width(text); }

bool is_simple_cell(const ast::Cell& cell) {
  return cell.blocks.empty() ||
         (cell.blocks.size() == 1 && (std::holds_alternative<ast::Plain>(cell.blocks[0]) ||
                                      std::holds_alternative<ast::Para>(cell.blocks[0])));
}

bool is_spanning_cell(const ast::Cell& cell) { return cell.row_span > 1 || cell.col_span > 1; }

template <class Test>
bool every_cell(const ast::Table& table, Test test) {
  for (const ast::Row* row : ast::table_rows(table)) {
    for (const ast::Cell& cell : row->cells) {
      if (!test(cell)) return false;
    }
  }
  return true;
}

bool pipe_table_fits(const ast::Table& table) { return every_cell(table, is_simple_cell); }

bool simple_table_fits(const ast::Table& table) {
  return every_cell(table, [](const ast::Cell& c) { return is_simple_cell(c) && !is_spanning_cell(c); });
}

bool has_relative_width(const std::vector<ast::ColSpec>& specs) {
  return std::any_of(specs.begin(), specs.end(),
                     [](const ast::ColSpec& spec) { return !spec.width.is_default(); });
}

// Whether a cell holds a line break: a simple table's cells are one line each.
bool cells_hold_line_break(const ast::Table& table) {
  bool found = false;
  for (const ast::Row* row : ast::table_rows(table)) {
    for (const ast::Cell& cell : row->cells) {
      ast::for_each_inline_list(cell.blocks, [&](const ast::Inlines& inlines) {
        found = found || std::any_of(inlines.begin(), inlines.end(), [](const ast::Inline& i) {
                  return std::holds_alternative<ast::LineBreak>(i);
                });
      });
      if (found) return true;
    }
  }
  return false;
}

bool multiline_table_fits(const ast::Table& table, const std::vector<ast::ColSpec>& specs,
                          bool line_breaks) {
  return !specs.empty() && (has_relative_width(specs) || line_breaks) &&
         simple_table_fits(table);
}

bool grid_table_fits(const ast::Table& table, const std::vector<ast::ColSpec>& specs) {
  return !specs.empty() &&
         every_cell(table, [](const ast::Cell& c) { return !is_spanning_cell(c); });
}

// A cell's blocks on one line, joined by spaces, line ends and breakable spaces as spaces,
// and "|" escaped for pipe tables unless a backslash already escapes it. A pipe table's cell
// holds no line end: a hard break there is written as an HTML line break.
std::string cell_text(MarkdownWriter& w, const ast::Cell& cell, bool escape_pipes) {
  std::string joined;
  for (const ast::Block& block : cell.blocks) {
    std::string rendered;
    write_block(w, rendered, block, "", BlockContext{});
    trim_line_ends(rendered);
    if (rendered.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += rendered;
  }
  std::string text;
  text.reserve(joined.size());
  std::size_t backslashes = 0;
  for (const char c : joined) {
    if (c == '\n' && escape_pipes && (backslashes % 2 == 1 || text.ends_with("  "))) {
      if (backslashes % 2 == 1) {
        text.pop_back();
      } else {
        while (text.ends_with(' ')) text.pop_back();
      }
      text += "<br>";
    } else if (c == '\n' || c == '\0') {
      text += ' ';
    } else if (c == '|' && escape_pipes && backslashes % 2 == 0) {
      text += "\\|";
    } else {
      text += c;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return text;
}

// The texts of a row's cells; the simple table meets no spans.
TextRow cell_texts(MarkdownWriter& w, const ast::Row& row) {
  TextRow texts;
  for (const ast::Cell& cell : row.cells) texts.push_back(cell_text(w, cell, false));
  return texts;
}

// The texts of a laid-out row, one per position: covered positions are empty, so every cell
// stays in its column.
TextRow position_texts(MarkdownWriter& w, const TableLayout& layout, std::size_t r) {
  TextRow texts;
  for (const ast::Cell* cell : starting_cells(layout.runs(r))) {
    texts.push_back(cell != nullptr ? cell_text(w, *cell, true) : std::string());
  }
  // A text for every position, cells or not: a table of many columns over many short rows
  // would otherwise ask for their product.
  w.budget->charge(BudgetItem::Output, texts.size() * sizeof(std::string));
  return texts;
}

std::string_view text_at(const TextRow& row, std::size_t i) {
  return i < row.size() ? std::string_view(row[i]) : std::string_view();
}

// The text padded to width (as text_width measures it) by an alignment; nothing after it
// when trailing padding is off.
void append_aligned(std::string& line, std::string_view text, std::size_t width,
                    ast::Alignment alignment, bool pad_after, LineWidth text_width) {
  const std::size_t length = text_width(text);
  const std::size_t d = width > length ? width - length : 0;
  std::size_t before = 0;
  if (alignment == ast::Alignment::AlignRight) before = d;
  if (alignment == ast::Alignment::AlignCenter) before = d / 2;
  line.append(before, ' ');
  line += text;
  if (pad_after) line.append(d - before, ' ');
}

std::string dashes(std::size_t count) { return std::string(count, '-'); }

// A fraction of the available width, rounded down; at most the available width itself, so a
// huge fraction cannot ask for more than a line holds. NaN and negatives give 0.
std::size_t relative_width(double fraction, std::size_t available) {
  if (!(fraction > 0)) return 0;
  const double product = std::floor(fraction * static_cast<double>(available));
  if (product >= static_cast<double>(available)) return available;
  return static_cast<std::size_t>(product);
}

void write_caption(MarkdownWriter& w, std::string& out, const ast::Caption& caption,
                   std::string_view prefix, std::string_view marker) {
  if (caption.blocks.empty()) return;
  push_blank_line(out, prefix);
  std::string text;
  write_blocks(w, text, caption.blocks, "");
  push_prefixed_line(out, prefix, std::string(marker) + std::string(trim(text)));
}

// ---- Pipe tables -------------------------------------------------------------------------

void write_pipe_table(MarkdownWriter& w, std::string& out, const ast::Table& table,
                      const std::vector<ast::ColSpec>& specs, std::string_view prefix) {
  const std::size_t n = specs.size();
  const TableLayout layout(table, *w.budget);
  std::vector<TextRow> texts;
  const bool has_head = !table.head.rows.empty();
  if (!has_head) texts.emplace_back();
  for (std::size_t r = 0; r < layout.size() && !w.stopped(); ++r) {
    texts.push_back(position_texts(w, layout, r));
  }
  if (w.stopped()) return;
  Widths widths(n, 3);
  for (const TextRow& row : texts) {
    for (std::size_t i = 0; i < n && i < row.size(); ++i) {
      widths[i] = std::max(widths[i], count_chars(row[i]));
    }
  }
  for (std::size_t r = 0; r < texts.size(); ++r) {
    // Every row is padded to the widest cell of each column: charged row by row.
    if (w.stopped()) return;
    const OutputMark mark = w.mark(out);
    std::string line = "|";
    for (std::size_t i = 0; i < n; ++i) {
      line += ' ';
      append_aligned(line, text_at(texts[r], i), widths[i], specs[i].alignment, true,
                     count_chars);
      line += " |";
    }
    push_prefixed_line(out, prefix, line);
    w.charge(mark, out);
    if (r > 0) continue;
    std::string delimiter = "|";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) delimiter += '|';
      switch (specs[i].alignment) {
        case ast::Alignment::AlignLeft:
          delimiter += ':' + dashes(widths[i] + 1);
          break;
        case ast::Alignment::AlignRight:
          delimiter += dashes(widths[i] + 1) + ':';
          break;
        case ast::Alignment::AlignCenter:
          delimiter += ':' + dashes(widths[i]) + ':';
          break;
        default:
          delimiter += dashes(widths[i] + 2);
      }
    }
    delimiter += '|';
    push_prefixed_line(out, prefix, delimiter);
  }
  if (!table.caption.blocks.empty()) {
    push_blank_line(out, prefix);
    write_blocks(w, out, table.caption.blocks, prefix);
  }
}

// ---- Simple and multiline tables ----------------------------------------------------------

Widths simple_column_widths(const TextRow& header, const std::vector<TextRow>& rows,
                            std::size_t n) {
  // Two more than the longest text, and at least as wide as the text shows: wide characters
  // take two columns each.
  Widths widths(n, 2);
  const auto measure = [&](const TextRow& row) {
    for (std::size_t i = 0; i < n && i < row.size(); ++i) {
      // A multiline cell's text holds its hard breaks' line ends.
      for (const std::string_view line : split_at_line_feeds(row[i])) {
        widths[i] = std::max({widths[i], count_chars(line) + 2, display_width(line)});
      }
    }
  };
  measure(header);
  for (const TextRow& row : rows) measure(row);
  return widths;
}

std::string column_line(const Widths& widths) {
  std::string line = "  ";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += ' ';
    line += dashes(widths[i]);
  }
  return line;
}

std::string simple_row_line(const Widths& widths, const std::vector<ast::ColSpec>& colspecs,
                            const TextRow& texts) {
  std::string line = "  ";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += ' ';
    append_aligned(line, text_at(texts, i), widths[i], colspecs[i].alignment,
                   i + 1 < widths.size(), display_width);
  }
  return line;
}

void write_simple_table(MarkdownWriter& w, std::string& out, const ast::Table& table,
                        const std::vector<ast::ColSpec>& specs, std::string_view prefix,
                        const BlockContext& context) {
  if (context.prefixed_first || context.first_in == 1) {
    out += prefix;
    out += '\n';
  }
  const std::size_t n = specs.size();
  const bool has_head = !table.head.rows.empty();
  const TextRow header = has_head ? cell_texts(w, table.head.rows[0]) : TextRow();
  const bool has_header =
      std::any_of(header.begin(), header.end(), [](const std::string& t) { return !t.empty(); });
  const std::vector<const ast::Row*> rows = ast::table_rows(table);
  std::vector<TextRow> texts;
  for (std::size_t r = has_head ? 1 : 0; r < rows.size(); ++r) {
    texts.push_back(cell_texts(w, *rows[r]));
  }
  const Widths widths = simple_column_widths(header, texts, n);
  const std::string dash_line = column_line(widths);
  if (has_header) push_prefixed_line(out, prefix, simple_row_line(widths, specs, header));
  push_prefixed_line(out, prefix, dash_line);
  for (const TextRow& row : texts) {
    if (w.stopped()) return;
    const OutputMark mark = w.mark(out);
    push_prefixed_line(out, prefix, simple_row_line(widths, specs, row));
    w.charge(mark, out);
  }
  if (!has_header) push_prefixed_line(out, prefix, dash_line);
  write_caption(w, out, table.caption, prefix, "  : ");
}

TextRow multiline_cell_texts(MarkdownWriter& w, const ast::Row& row) {
  TextRow texts;
  for (const ast::Cell& cell : row.cells) {
    std::string text;
    if (cell.blocks.size() == 1) {
      if (const auto* plain = std::get_if<ast::Plain>(&cell.blocks[0])) {
        text = write_inlines(w, plain->inlines);
      } else if (const auto* para = std::get_if<ast::Para>(&cell.blocks[0])) {
        text = write_inlines(w, para->inlines);
      }
    }
    // A soft break becomes a space, the text being wrapped by its column; a hard break (a
    // backslash ending a line) keeps its line end, where the cell's next line starts.
    drop_trailing_breaks(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && !ends_in_lone_backslash(text, 0, i)) text[i] = ' ';
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// What rendering a table's cells changes in the writer, to be put back before they are
// rendered again or the table is written in another form.
class CellPassState {
 public:
  explicit CellPassState(const MarkdownWriter& w)
      : notes_(w.notes.size()),
        note_count_(w.note_count),
        bullet_char_(w.bullet_char),
        emph_alternate_(w.emph_alternate),
        item_start_(w.item_start),
        item_bullet_(w.item_bullet),
        inline_nested_(w.inline_nested),
        first_in_(w.first_in),
        note_start_(w.note_start),
        html_note_blocks_(w.html_note_blocks) {}

  void restore(MarkdownWriter& w) const {
    w.notes.resize(notes_);
    w.note_count = note_count_;
    w.bullet_char = bullet_char_;
    w.emph_alternate = emph_alternate_;
    w.item_start = item_start_;
    w.item_bullet = item_bullet_;
    w.inline_nested = inline_nested_;
    w.first_in = first_in_;
    w.note_start = note_start_;
    w.html_note_blocks = html_note_blocks_;
  }

 private:
  std::size_t notes_;
  std::uint64_t note_count_;
  char bullet_char_;
  bool emph_alternate_;
  bool item_start_;
  char item_bullet_;
  bool inline_nested_;
  std::uint8_t first_in_;
  bool note_start_;
  std::uint64_t html_note_blocks_;
};

// A column widened for one long line pads that column on every other line of the table: a
// picture's data URI in one cell of a long table would ask for its length on each line.
// Past this many bytes of padding per byte of the cells' lines, beyond a fixed allowance,
// the table is written as HTML, which pads nothing.
constexpr std::uint64_t kMaxPaddingPerTextByte = 8;
constexpr std::uint64_t kPaddingAllowance = std::uint64_t{64} << 10;

// Widens each column to the longest line its cells hold, plus margin: a line that no
// wrapping could break (a long word, a code block, a nested table, wide characters) would
// otherwise run past its column's border, and a reader of the table would no longer find
// its columns. Columns whose lines fit keep their width. Returns whether the widened table
// would pad past its bound; a line takes its columns' widths and `border` more.
bool widen_to_lines(Widths& widths, const std::vector<CellLines>& rows, std::size_t margin,
                    std::size_t border) {
  bool widened = false;
  std::uint64_t text = 0;
  std::uint64_t lines = 0;
  for (const CellLines& cells : rows) {
    std::size_t height = 1;
    for (std::size_t i = 0; i < widths.size() && i < cells.size(); ++i) {
      height = std::max(height, cells[i].size());
      for (const std::string& line : cells[i]) {
        text += line.size();
        const std::size_t wanted = display_width(line) + margin;
        if (wanted > widths[i]) {
          widths[i] = wanted;
          widened = true;
        }
      }
    }
    lines += height + 1;  // and the rule or blank line after the row
  }
  if (!widened) return false;
  std::uint64_t width = border;
  for (const std::size_t w : widths) width += w;
  // Saturating: a width near the largest value only comes from a line that long in memory.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t padded = width > kMost / lines ? kMost : width * lines;
  return padded > kMaxPaddingPerTextByte * text + kPaddingAllowance;
}

// The text of each column, line by line, wrapped at the column's width; an empty text gives
// one empty line.
CellLines multiline_cell_lines(const Widths& widths, const TextRow& texts) {
  CellLines cells;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    std::vector<std::string> lines;
    for (const std::string_view line : split_at_line_feeds(text_at(texts, i))) {
      for (std::string& part : wrap_words(line, widths[i])) lines.push_back(std::move(part));
    }
    cells.push_back(std::move(lines));
  }
  return cells;
}

std::vector<std::string> multiline_row_lines(const Widths& widths, const CellLines& cells) {
  const std::size_t n = widths.size();
  std::size_t height = 1;
  for (const auto& cell : cells) height = std::max(height, cell.size());
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < height; ++k) {
    std::string line = "  ";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) line += ' ';
      const std::string_view part = k < cells[i].size() ? cells[i][k] : std::string_view();
      line += part;
      const std::size_t length = display_width(part);
      if (i + 1 < n && length < widths[i]) line.append(widths[i] - length, ' ');
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void write_multiline_table(MarkdownWriter& w, std::string& out, const ast::Block& block,
                           const ast::Table& table, const std::vector<ast::ColSpec>& specs,
                           std::string_view prefix) {
  const std::size_t n = specs.size();
  const CellPassState before(w);
  const std::size_t available = w.columns > n - 1 ? w.columns - (n - 1) : 0;
  Widths relative(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto& fraction = specs[i].width.width) {
      relative[i] = relative_width(*fraction, available);
    }
  }
  TextRow header;
  for (const ast::Row& row : table.head.rows) {
    const bool has_content = std::any_of(row.cells.begin(), row.cells.end(),
                                         [](const ast::Cell& c) { return !c.blocks.empty(); });
    if (!has_content) continue;
    for (std::string& text : multiline_cell_texts(w, row)) header.push_back(std::move(text));
  }
  const bool has_header = !header.empty();
  const std::vector<const ast::Row*> rows = ast::table_rows(table);
  std::vector<TextRow> texts;
  const bool skip_first = has_header && !table.head.rows.empty();
  for (std::size_t r = skip_first ? 1 : 0; r < rows.size(); ++r) {
    texts.push_back(multiline_cell_texts(w, *rows[r]));
  }
  Widths widths = relative;
  if (!w.wrap || *w.wrap == kUnbounded) {
    const Widths natural = simple_column_widths(header, texts, n);
    for (std::size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], natural[i]);
  }
  // The header's cells first, then each row's, all wrapped before a line is written: the
  // rules above them take the widths their lines leave.
  std::vector<CellLines> cells;
  if (has_header) cells.push_back(multiline_cell_lines(widths, header));
  for (const TextRow& row : texts) cells.push_back(multiline_cell_lines(widths, row));
  if (widen_to_lines(widths, cells, 0, n + 1)) {
    before.restore(w);
    return write_html_table(w, out, block, prefix);
  }
  std::size_t total = n - 1;
  for (const std::size_t width : widths) total += width;
  const std::string full_line = "  " + dashes(total);
  const std::string columns_line = column_line(widths);
  const auto push_lines = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) push_prefixed_line(out, prefix, line);
  };
  const std::size_t first_row = has_header ? 1 : 0;
  if (has_header) {
    push_prefixed_line(out, prefix, full_line);
    push_lines(multiline_row_lines(widths, cells[0]));
  }
  push_prefixed_line(out, prefix, columns_line);
  for (std::size_t r = 0; r < texts.size(); ++r) {
    if (w.stopped()) return;
    const OutputMark mark = w.mark(out);
    if (r > 0) push_blank_line(out, prefix);
    push_lines(multiline_row_lines(widths, cells[first_row + r]));
    w.charge(mark, out);
  }
  if (texts.size() == 1) push_blank_line(out, prefix);
  push_prefixed_line(out, prefix, has_header ? full_line : columns_line);
  write_caption(w, out, table.caption, prefix, "  : ");
}

// ---- Grid tables ---------------------------------------------------------------------------

bool row_has_content(const ast::Row& row) {
  return std::any_of(row.cells.begin(), row.cells.end(),
                     [](const ast::Cell& c) { return !c.blocks.empty(); });
}

// The lines of each cell of a row: wrapped to its column when widths are given, else with
// every paragraph on one line.
CellLines grid_cell_lines(MarkdownWriter& w, const ast::Row& row, const Widths* widths) {
  CellLines cells;
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    const std::optional<std::size_t> wrap = w.wrap;
    const std::size_t columns = w.columns;
    if (widths != nullptr && i < widths->size()) {
      const std::size_t inner = std::max<std::size_t>((*widths)[i] > 2 ? (*widths)[i] - 2 : 0, 1);
      w.wrap = inner;
      w.columns = inner;
    } else {
      w.wrap = kUnbounded;
    }
    std::string text;
    write_blocks(w, text, row.cells[i].blocks, "");
    w.wrap = wrap;
    w.columns = columns;
    trim_line_ends(text);
    std::vector<std::string> lines;
    for (const std::string_view line : split_at_line_feeds(text)) lines.emplace_back(line);
    cells.push_back(std::move(lines));
  }
  return cells;
}

Widths grid_column_widths(const MarkdownWriter& w, const std::vector<ast::ColSpec>& specs,
                          const Widths& natural) {
  const std::size_t n = specs.size();
  const std::size_t columns = w.columns;
  const bool measuring = w.wrap == kUnbounded;
  if (has_relative_width(specs)) {
    const std::size_t available = columns > n ? columns - n : 0;
    Widths widths(n, 0);
    std::size_t others = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (const auto& fraction = specs[i].width.width) {
        widths[i] = relative_width(*fraction, available);
      }
      if (i + 1 < n) others = widths[i] > kUnbounded - others ? kUnbounded : others + widths[i];
    }
    widths[n - 1] = available > others ? available - others : 0;
    if (measuring) {
      for (std::size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], natural[i]);
    }
    return widths;
  }
  if (measuring) return natural;
  // Fair shares: columns narrower than their share keep their natural width; the others
  // split what is left.
  const std::size_t total = columns > n + 1 ? columns - n - 1 : 0;
  Widths widths(n, 0);
  std::vector<bool> fixed(n, false);
  std::size_t remaining = total;
  std::size_t unfixed = n;
  for (;;) {
    const std::size_t share = remaining / unfixed;
    bool fixed_any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (fixed[i] || natural[i] > share) continue;
      fixed[i] = true;
      widths[i] = natural[i];
      remaining -= natural[i];
      --unfixed;
      fixed_any = true;
    }
    if (!fixed_any || unfixed == 0) break;
  }
  if (unfixed > 0) {
    const std::size_t share = remaining / unfixed;
    std::size_t last = 0;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!fixed[i]) {
        widths[i] = share;
        last = i;
      }
      sum += widths[i];
    }
    if (total > sum) widths[last] += total - sum;
  }
  return widths;
}

void write_grid_table(MarkdownWriter& w, std::string& out, const ast::Block& block,
                      const ast::Table& table, const std::vector<ast::ColSpec>& specs,
                      std::string_view prefix) {
  const std::size_t n = specs.size();
  ++w.grid_depth;
  std::vector<const ast::Row*> header_rows;
  for (const ast::Row& row : table.head.rows) {
    if (row_has_content(row)) header_rows.push_back(&row);
  }
  const std::vector<const ast::Row*> rows = ast::table_rows(table);
  const std::vector<const ast::Row*> body_rows(
      rows.begin() + static_cast<std::ptrdiff_t>(header_rows.size()), rows.end());

  // The measuring pass leaves nothing behind: notes it meets are met again in the output.
  const CellPassState before(w);
  Widths natural(n, 2);
  const auto measure = [&](const ast::Row* row) {
    const CellLines cells = grid_cell_lines(w, *row, nullptr);
    for (std::size_t i = 0; i < n && i < cells.size(); ++i) {
      for (const std::string& line : cells[i]) {
        natural[i] = std::max(natural[i], display_width(line) + 2);
      }
    }
  };
  std::for_each(header_rows.begin(), header_rows.end(), measure);
  std::for_each(body_rows.begin(), body_rows.end(), measure);
  before.restore(w);
  Widths widths = grid_column_widths(w, specs, natural);
  std::vector<ast::Alignment> alignments;
  for (const ast::ColSpec& spec : specs) alignments.push_back(spec.alignment);

  // Every row is rendered at the chosen widths before a line is written, header rows first as
  // they are written: the rules above them take the widths their lines leave.
  std::vector<CellLines> cells;
  const auto render = [&](const ast::Row* row) {
    if (!w.stopped()) cells.push_back(grid_cell_lines(w, *row, &widths));
  };
  std::for_each(header_rows.begin(), header_rows.end(), render);
  std::for_each(body_rows.begin(), body_rows.end(), render);
  if (w.stopped() || widen_to_lines(widths, cells, 2, n + 1)) {
    --w.grid_depth;
    if (w.stopped()) return;
    before.restore(w);
    return write_html_table(w, out, block, prefix);
  }
  const auto write_row = [&](std::size_t r) {
    if (w.stopped()) return;
    const OutputMark mark = w.mark(out);
    std::size_t height = 1;
    for (const auto& cell : cells[r]) height = std::max(height, cell.size());
    for (const std::string& line : grid_row_lines(widths, cells[r], 0, height, display_width)) {
      push_prefixed_line(out, prefix, line);
    }
    w.charge(mark, out);
  };
  const std::string plain_rule = grid_table_rule(widths, '-', nullptr);
  if (!header_rows.empty()) {
    push_prefixed_line(out, prefix, plain_rule);
    for (std::size_t r = 0; r < header_rows.size(); ++r) {
      if (r > 0) push_prefixed_line(out, prefix, plain_rule);
      write_row(r);
    }
    push_prefixed_line(out, prefix, grid_table_rule(widths, '=', &alignments));
  } else {
    push_prefixed_line(out, prefix, grid_table_rule(widths, '-', &alignments));
  }
  for (std::size_t r = header_rows.size(); r < cells.size(); ++r) {
    write_row(r);
    push_prefixed_line(out, prefix, plain_rule);
  }
  write_caption(w, out, table.caption, prefix, ": ");
  --w.grid_depth;
}

}  // namespace

void write_table(MarkdownWriter& w, std::string& out, const ast::Block& block,
                 std::string_view prefix, const BlockContext& context) {
  const ast::Table& table = *std::get<Box<ast::Table>>(block);
  // A row wider than the table widens it: every cell keeps a column of its own.
  const std::vector<ast::ColSpec> specs = table::column_specs(table);
  const std::uint64_t places =
      static_cast<std::uint64_t>(specs.size()) * (ast::table_rows(table).size() + 1);
  if (places > kMaxTablePlaces) return write_html_table(w, out, block, prefix);
  // No Markdown table holds an identifier; the HTML one keeps it for the links that name it.
  if (!table.attr->identifier.empty() && w.linked(table.attr->identifier)) {
    return write_html_table(w, out, block, prefix);
  }
  const bool has_columns = !specs.empty();
  switch (w.flavour) {
    case MarkdownWriteFlavour::CommonMark:
      break;
    case MarkdownWriteFlavour::Gfm:
    case MarkdownWriteFlavour::NotebookCell:
      if (has_columns && pipe_table_fits(table)) {
        return write_pipe_table(w, out, table, specs, prefix);
      }
      break;
    case MarkdownWriteFlavour::Markdown: {
      const bool line_breaks = cells_hold_line_break(table);
      if (has_columns && !has_relative_width(specs) && !line_breaks && simple_table_fits(table)) {
        return write_simple_table(w, out, table, specs, prefix, context);
      }
      if (multiline_table_fits(table, specs, line_breaks)) {
        return write_multiline_table(w, out, block, table, specs, prefix);
      }
      if (grid_table_fits(table, specs) && w.grid_depth < kMaxGridNesting) {
        return write_grid_table(w, out, block, table, specs, prefix);
      }
      break;
    }
  }
  write_html_table(w, out, block, prefix);
}

void write_html_table(MarkdownWriter& w, std::string& out, const ast::Block& block,
                      std::string_view prefix) {
  // The block is copied for a document of its own: charged before it is made, as it may hold
  // most of the tree.
  if (!ast::charge_copy(*w.budget, std::span<const ast::Block>(&block, 1))) return;
  ast::Blocks blocks;
  blocks.push_back(block);
  // Each such block numbers its notes from 1 and writes their section after itself: the notes
  // of every block after the first that holds any get identifiers of their own, so that no
  // identifier stands twice on the page and each reference reaches its own note.
  std::string note_ids;
  if (html::blocks_have_note(blocks) && ++w.html_note_blocks > 1) {
    note_ids = "notes" + std::to_string(w.html_note_blocks) + "-";
  }
  auto rendered = html::render_document(blocks, note_ids, false, false, *w.budget);
  if (!rendered) return;  // the overrun stays in the budget
  std::string html = std::move(rendered).value();
  trim_line_ends(html);
  // The HTML, charged as the HTML writer made it, is held until its last line is copied on:
  // the copy is charged as it grows too, so that the two together stay within the budget.
  OutputGrowth growth(*w.budget, out.size());
  for (const std::string_view line : split_at_line_feeds(html)) {
    if (!growth.holds(*w.budget, out.size())) return;
    // A blank line would end the HTML block, and what follows it (the rest of a code block's
    // text) would be read as Markdown: an empty comment, which shows nothing, stands there.
    const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    push_prefixed_line(out, prefix, blank ? std::string_view("<!-- -->") : line);
  }
  growth.settle(*w.budget, out.size());
}

}  // namespace vel::markdown
