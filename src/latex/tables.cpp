// Tables as longtable environments: column specification, caption or counter guard, the
// head written before \endfirsthead and \endhead, and the simple and wrapped cell forms.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "latex/render.hpp"
#include "table/layout.hpp"

namespace vel::latex {
namespace {

using namespace std::string_view_literals;

std::string_view alignment_command(const std::vector<ast::ColSpec>& colspecs, std::size_t column) {
  if (column >= colspecs.size()) return "\\raggedright";
  switch (colspecs[column].alignment) {
    case ast::Alignment::AlignCenter: return "\\centering";
    case ast::Alignment::AlignRight: return "\\raggedleft";
    default: return "\\raggedright";
  }
}

char column_letter(ast::Alignment alignment) {
  switch (alignment) {
    case ast::Alignment::AlignRight: return 'r';
    case ast::Alignment::AlignCenter: return 'c';
    default: return 'l';
  }
}

bool holds_line_break(const ast::Inlines& inlines) {
  for (const ast::Inline& inline_ : inlines) {
    if (std::holds_alternative<ast::LineBreak>(inline_)) return true;
  }
  return false;
}

bool cell_needs_wrap(const ast::Cell& cell) {
  if (cell.blocks.empty()) return false;
  if (cell.blocks.size() >= 2) return true;
  const ast::Inlines* inlines = ast::paragraph_inlines(cell.blocks.front());
  return inlines == nullptr || holds_line_break(*inlines);
}

bool rows_hold_note(const std::vector<ast::Row>& rows) {
  for (const ast::Row& row : rows) {
    for (const ast::Cell& cell : row.cells) {
      if (blocks_hold_note(cell.blocks)) return true;
    }
  }
  return false;
}

bool table_needs_wrap(const ast::Table& table) {
  bool wrap = false;
  ast::for_each_table_row(table, [&](const ast::Row& row) {
    for (const ast::Cell& cell : row.cells) wrap = wrap || cell_needs_wrap(cell);
  });
  return wrap;
}

bool all_default_widths(const std::vector<ast::ColSpec>& colspecs) {
  for (const ast::ColSpec& colspec : colspecs) {
    if (!colspec.width.is_default()) return false;
  }
  return true;
}

// The column specification. A table that must fit a width (one inside another table's
// cell) always takes paragraph columns, which share that width and wrap their text: columns
// of l, c or r would run as wide as their text, past the cell.
// A table too wide for the page (text_fractions) takes paragraph columns of the fractions
// given, in place of its letters.
std::string column_spec(const std::vector<ast::ColSpec>& colspecs, std::size_t columns,
                        bool wrapped, bool fit, const std::vector<double>& fractions) {
  if (colspecs.empty() && !fit && fractions.empty()) return "l";
  const bool all_default = all_default_widths(colspecs);
  std::string out;
  if (!wrapped && !fit && all_default && fractions.empty()) {
    for (const ast::ColSpec& colspec : colspecs) out += column_letter(colspec.alignment);
    return out;
  }
  for (std::size_t i = 0; i < columns; ++i) {
    const std::optional<double> width =
        i < colspecs.size() ? colspecs[i].width.width : std::nullopt;
    const double fraction = width                ? *width
                            : i < fractions.size() ? fractions[i]
                            : all_default          ? 1.0 / static_cast<double>(columns)
                                                   : 0.0;
    out += "\n  >{";
    out += alignment_command(colspecs, i);
    out += "\\arraybackslash}p{(\\linewidth - ";
    out += std::to_string(2 * columns - 2);
    out += "\\tabcolsep) * \\real{";
    out += format_width(fraction);
    out += "}}";
  }
  return out;
}

// The cell that starts at each of a row's first columns; null where a span covers the
// position or the row has ended, which gives an empty cell there.
std::vector<const ast::Cell*> row_cells(const table::TableLayout& layout, std::size_t r,
                                        std::size_t columns) {
  std::vector<const ast::Cell*> cells = table::starting_cells(layout.runs(r));
  cells.resize(columns, nullptr);
  return cells;
}

// The width of the page's text in characters of the body font, as the text writers lay out
// their lines: columns as wide as their text run past the page's edge beyond it.
constexpr std::size_t kTextWidth = 72;

// The share of the page's width each column takes when the longest cell texts of its columns
// are wider than the page together; nothing when they fit side by side. A column whose text
// fits an even share of what is left keeps its text's width (and a character to spare, for
// the wider letters); the others share the rest in proportion to their texts, so that a
// short column is never squeezed below its words.
std::vector<double> text_fractions(const table::TableLayout& layout, std::size_t columns) {
  std::vector<std::size_t> longest(columns, 0);
  for (std::size_t r = 0; r < layout.size(); ++r) {
    const std::vector<const ast::Cell*> cells = row_cells(layout, r, columns);
    for (std::size_t c = 0; c < columns; ++c) {
      if (cells[c] == nullptr) continue;
      std::size_t width = 0;
      for (const ast::Block& block : cells[c]->blocks) {
        if (const ast::Inlines* inlines = ast::paragraph_inlines(block)) {
          width += column_width(ast::inlines_to_string(*inlines));
        }
      }
      longest[c] = std::max(longest[c], width);
    }
  }
  std::size_t total = 0;
  for (const std::size_t width : longest) total += width;
  if (total <= kTextWidth) return {};
  // Characters given to each column; 0 while it still shares what is left.
  std::vector<double> given(columns, 0);
  double left = static_cast<double>(kTextWidth);
  std::size_t sharing = columns;
  double shared_text = static_cast<double>(total);
  for (bool settled = false; !settled;) {
    settled = true;
    for (std::size_t c = 0; c < columns; ++c) {
      const double needs = static_cast<double>(longest[c]) + 1;
      if (given[c] != 0 || sharing <= 1 || needs > left / static_cast<double>(sharing)) continue;
      given[c] = needs;
      left -= needs;
      shared_text -= static_cast<double>(longest[c]);
      --sharing;
      settled = false;
    }
  }
  std::vector<double> fractions;
  fractions.reserve(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    const double chars =
        given[c] != 0 ? given[c] : left * static_cast<double>(longest[c]) / shared_text;
    fractions.push_back(chars / static_cast<double>(kTextWidth));
  }
  return fractions;
}

// A cell paragraph with line breaks as stacked lines; nothing when it has none. The pieces
// are views of the paragraph, as a note met there may be kept to be written later.
std::optional<std::string> vtop_cell_text(const ast::Inlines& inlines, LatexContext& ctx) {
  if (!holds_line_break(inlines)) return std::nullopt;
  const std::vector<std::span<const ast::Inline>> pieces = line_pieces(inlines);
  std::string out;
  if (pieces.size() == 1) {
    latex_inlines(pieces.front(), ctx, out);
    return out;
  }
  out += "\\vtop{";
  for (const std::span<const ast::Inline> piece : pieces) {
    out += "\\hbox{\\strut ";
    latex_inlines(piece, ctx, out);
    out += '}';
  }
  out += '}';
  return out;
}

std::string simple_cell(const ast::Cell& cell, LatexContext& ctx) {
  std::string text;
  for (const ast::Block& block : cell.blocks) {
    if (const ast::Inlines* inlines = ast::paragraph_inlines(block)) {
      latex_inlines(*inlines, ctx, text);
    } else {
      latex_block(block, 0, ctx, text);
    }
  }
  for (char& c : text) {
    if (c == '\n') c = kSpaceMark;
  }
  return std::string(trim(text));
}

std::string wrapped_cell(const ast::Cell& cell, LatexContext& ctx) {
  std::string rendered;
  bool wrote = false;
  for (const ast::Block& block : cell.blocks) {
    const std::size_t before = begin_block(rendered, wrote);
    const ast::Inlines* inlines = ast::paragraph_inlines(block);
    std::optional<std::string> stacked;
    if (inlines != nullptr) stacked = vtop_cell_text(*inlines, ctx);
    if (stacked) {
      rendered += *stacked;
    } else {
      latex_block(block, 0, ctx, rendered);
    }
    append_block_end(rendered, before, wrote);
  }
  std::string out(trim(rendered));
  if (ends_with_verbatim_env(out)) out += '\n';
  return out;
}

std::string latex_table_cell(const ast::Cell& cell, bool wrapped, LatexContext& ctx) {
  std::string text;
  // On a line of its own, so that a verbatim environment after it still opens its line.
  if (append_label(cell.attr->identifier, ctx, text) && wrapped) text += "%\n";
  // "\\" and sectioning commands inside would break the row, however deep they stand.
  const bool was_in_cell = std::exchange(ctx.in_cell, true);
  text += wrapped ? wrapped_cell(cell, ctx) : simple_cell(cell, ctx);
  ctx.in_cell = was_in_cell;
  return text;
}

bool is_blank_or_space_mark(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  const char32_t c = next_char(text, end);
  return c == static_cast<char32_t>(kSpaceMark) || is_white_space_char(c);
}

std::string_view trim_blank_and_space_marks(std::string_view text) {
  while (!text.empty() && is_blank_or_space_mark(text, 0)) {
    std::size_t end = 0;
    next_char(text, end);
    text.remove_prefix(end);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_blank_or_space_mark(text, start)) break;
    text = text.substr(0, start);
  }
  return text;
}

void latex_table_row(const std::vector<const ast::Cell*>& cells, std::string_view lead,
                     bool wrapped, LatexContext& ctx, std::string& out) {
  std::string joined(lead);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) joined += wrapped ? " & "sv : " &\0"sv;
    if (cells[i] != nullptr) joined += latex_table_cell(*cells[i], wrapped, ctx);
  }
  out += wrapped ? std::string_view(joined) : trim_blank_and_space_marks(joined);
  out += " \\\\\n";
}

// A minipage holds paragraphs, so its cell takes the wrapped form as the body's cells do,
// and sets its notes' texts at its own foot.
void minipage_head_row(const std::vector<const ast::Cell*>& cells, std::string_view lead,
                       const std::vector<ast::ColSpec>& colspecs, bool wrapped,
                       LatexContext& ctx, std::string& out) {
  out += lead;
  DeferredNotes* const deferred = std::exchange(ctx.deferred_notes, nullptr);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += " & ";
    if (cells[i] == nullptr) continue;
    out += "\\begin{minipage}[b]{\\linewidth}";
    out += alignment_command(colspecs, i);
    out += '\n';
    out += latex_table_cell(*cells[i], wrapped, ctx);
    out += "\n\\end{minipage}";
  }
  ctx.deferred_notes = deferred;
  out += " \\\\\n";
}

// The row groups of a table (its head, each body, its foot), followed beside its rows in
// reading order: the label of a group that has rows leads its first row.
class GroupLabels {
 public:
  explicit GroupLabels(const ast::Table& table) : table_(table) {}

  /// Appends the labels of the groups that have no row, which have no row to lead.
  void append_rowless(LatexContext& ctx, std::string& out) const {
    for (std::size_t g = 0; g < groups(); ++g) {
      if (rows(g) == 0 && !attr(g).identifier.empty()) {
        append_label(attr(g).identifier, ctx, out);
      }
    }
  }

  /// Appends the label of the group that the next row starts, if it starts one.
  void next_row(LatexContext& ctx, std::string& out) {
    while (left_ == 0 && next_ < groups()) {
      left_ = rows(next_);
      if (left_ != 0 && !attr(next_).identifier.empty()) {
        append_label(attr(next_).identifier, ctx, out);
      }
      ++next_;
    }
    if (left_ != 0) --left_;
  }

 private:
  std::size_t groups() const { return table_.bodies.size() + 2; }
  std::size_t rows(std::size_t g) const {
    if (g == 0) return table_.head.rows.size();
    if (g <= table_.bodies.size()) {
      const ast::TableBody& body = table_.bodies[g - 1];
      return body.head.size() + body.body.size();
    }
    return table_.foot.rows.size();
  }
  const ast::Attr& attr(std::size_t g) const {
    if (g == 0) return *table_.head.attr;
    if (g <= table_.bodies.size()) return *table_.bodies[g - 1].attr;
    return *table_.foot.attr;
  }

  const ast::Table& table_;
  std::size_t next_ = 0;
  std::size_t left_ = 0;
};

}  // namespace

void append_table_labels(const ast::Table& table, LatexContext& ctx, std::string& out) {
  if (!table.attr->identifier.empty()) append_label(table.attr->identifier, ctx, out);
  GroupLabels groups(table);
  groups.append_rowless(ctx, out);
  ast::for_each_table_row(table, [&](const ast::Row& row) {
    groups.next_row(ctx, out);
    if (!row.attr->identifier.empty()) append_label(row.attr->identifier, ctx, out);
    for (const ast::Cell& cell : row.cells) {
      if (!cell.attr->identifier.empty()) append_label(cell.attr->identifier, ctx, out);
    }
  });
}

bool blocks_hold_note(const ast::Blocks& blocks) {
  bool found = false;
  ast::for_each_inline_list(blocks, [&](const ast::Inlines& inlines) {
    for (const ast::Inline& inline_ : inlines) {
      found = found || std::holds_alternative<ast::Note>(inline_);
    }
  });
  return found;
}

std::string format_width(double width) {
  // LaTeX's \real takes no NaN, infinity or huge number; a width is a fraction of the line.
  if (std::isnan(width) || width < 0) width = 0;
  if (width > 1) width = 1;
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, width, std::chars_format::fixed, 4);
  return std::string(digits, end.ptr);
}

void latex_table(const ast::Table& table, LatexContext& ctx, std::string& out) {
  // A longtable cannot stand in another table's cell ("Extra alignment tab"): there the
  // table is a tabular that fits the cell.
  const bool nested = ctx.in_cell;
  // Laid out before anything is written: a row wider than the table widens it, so that
  // every cell has a column.
  const table::TableLayout layout(table, *ctx.budget);
  const std::vector<ast::ColSpec>& colspecs = layout.colspecs();
  const std::size_t columns = colspecs.empty() ? 1 : colspecs.size();
  const bool wrapped = table_needs_wrap(table);
  const bool captioned = !table.caption.blocks.empty();
  const bool minipages = !all_default_widths(colspecs);
  DeferredNotes notes;
  // A tabular loses the text of a footnote set inside it: its notes are marked there and
  // their texts follow the outermost tabular, in the longtable's cell, which keeps them.
  // A longtable loses them in its caption and in its head (set aside to be repeated), but
  // not in a minipage, which sets them at its own foot: when those hold notes, every note of
  // the table is marked in place and its text follows the table, so that the texts take the
  // numbers of their marks in order.
  const bool defer_all = !nested && (blocks_hold_note(table.caption.blocks) ||
                                     (!minipages && rows_hold_note(table.head.rows)));
  NoteScope note_scope(ctx, nested || defer_all ? &notes : nullptr);
  // The table's own label, and those of row groups without rows, stand before it.
  GroupLabels groups(table);
  {
    std::string labels;
    if (!table.attr->identifier.empty()) append_label(table.attr->identifier, ctx, labels);
    groups.append_rowless(ctx, labels);
    if (!labels.empty()) {
      out += labels;
      out += "%\n";
    }
  }
  if (nested) {
    // A tabular has no caption: its text stands above the table as a paragraph.
    if (captioned) {
      const CaptionScope scope(ctx, notes);
      latex_caption_blocks(table.caption.blocks, ctx, out);
      out += "\n\n";
    }
    out += "\\begin{tabular}[t]{@{}";
  } else {
    if (!captioned) out += "{\\def\\LTcaptype{none} % do not increment counter\n";
    out += "\\begin{longtable}[]{@{}";
  }
  // Letter columns are as wide as their text: a table whose texts are wider than the page
  // takes paragraph columns that wrap them.
  std::vector<double> fractions;
  if (!nested && !wrapped && all_default_widths(colspecs)) {
    fractions = text_fractions(layout, columns);
  }
  out += column_spec(colspecs, columns, wrapped, nested, fractions);
  out += "@{}}\n";
  if (captioned && !nested) {
    const CaptionScope scope(ctx, notes);
    out += "\\caption{";
    latex_caption_blocks(table.caption.blocks, ctx, out);
    out += "}\\tabularnewline\n";
  }
  // Every row takes all the columns, cells or not: charged row by row. A layout the budget
  // cut short has fewer rows than the table.
  std::string lead;
  const auto row_to = [&](std::size_t r, GroupLabels& row_groups, std::string& text,
                          bool minipage) {
    if (ctx.stopped()) return;
    const OutputMark mark = ctx.mark(text);
    // The labels of the row's group and of the row itself lead its first cell.
    lead.clear();
    row_groups.next_row(ctx, lead);
    append_label(layout.row(r).attr->identifier, ctx, lead);
    if (minipage) {
      minipage_head_row(row_cells(layout, r, columns), lead, colspecs, wrapped, ctx, text);
    } else {
      latex_table_row(row_cells(layout, r, columns), lead, wrapped, ctx, text);
    }
    ctx.charge(mark, text);
  };
  const std::size_t head_rows = std::min(table.head.rows.size(), layout.size());
  const auto head_to = [&](GroupLabels& head_groups, std::string& text) {
    text += "\\toprule\\noalign{}\n";
    for (std::size_t r = 0; r < head_rows; ++r) row_to(r, head_groups, text, minipages);
    if (!table.head.rows.empty()) text += "\\midrule\\noalign{}\n";
  };
  // The head repeated on later pages follows the groups as the first head does.
  GroupLabels repeat_groups = groups;
  std::string head;
  const std::size_t labelled = ctx.labelled.size();
  head_to(groups, head);
  // longtable sets the head before \endhead on every page: a head holding a label has a first
  // copy of its own, which alone defines it.
  const bool head_labelled = ctx.labelled.size() != labelled;
  std::size_t r = head_rows;
  if (nested) {
    // The head is written once: a tabular does not break across pages.
    out += head;
    for (; r < layout.size(); ++r) row_to(r, groups, out, false);
    out += "\\bottomrule\\noalign{}\n\\end{tabular}\n";
  } else {
    if (captioned || head_labelled) {
      out += head;
      out += "\\endfirsthead\n";
      // The labels and notes of the head stand in its first copy only: a label defined
      // twice would send links to the copy on a later page, and each mark steps the
      // footnote counter.
      head.clear();
      const bool was_omitting = std::exchange(ctx.omit_notes, true);
      head_to(repeat_groups, head);
      ctx.omit_notes = was_omitting;
    }
    out += head;
    out += "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n";
    for (; r < layout.size(); ++r) row_to(r, groups, out, false);
    out += "\\end{longtable}\n";
    if (!captioned) out += "}\n";
  }
  if (!nested || note_scope.owner()) {
    note_scope.release();
    write_deferred_notes(notes, ctx, out);
  }
}

}  // namespace vel::latex
