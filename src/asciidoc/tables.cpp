// Tables: a title from the caption, the attribute line, and the rows between two fences.
// Cells holding one paragraph stay on the row's line; any other cell is an AsciiDoc cell
// ("a") holding whole blocks, in which a nested table separates its cells with "!".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "asciidoc/render.hpp"
#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "core/text.hpp"
#include "table/layout.hpp"

namespace vel::asciidoc {
namespace {

// A cell of paragraphs alone, whatever it spans, is written as text, which Asciidoctor reads
// as paragraphs of the table's own (in a head row too, and with the table's notes). Only a
// cell holding other blocks needs AsciiDoc content ("a").
bool is_simple(const ast::Cell& cell) {
  return std::ranges::all_of(cell.blocks, [](const ast::Block& block) {
    return ast::paragraph_inlines(block) != nullptr;
  });
}

bool has_filled_head(const ast::Table& table) {
  return std::ranges::any_of(table.head.rows, [](const ast::Row& row) {
    return std::ranges::any_of(row.cells, [](const ast::Cell& cell) { return !cell.blocks.empty(); });
  });
}

// Puts a backslash before every separator of a cell's content, which would end the cell.
void escape_separators(std::string& text, std::size_t from, char separator) {
  std::string escaped;
  bool any = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == separator) any = true;
  }
  if (!any) return;
  escaped.reserve(text.size() - from + 8);
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == separator) escaped += '\\';
    escaped += text[i];
  }
  text.replace(from, std::string::npos, escaped);
}

// The text of a simple cell, trimmed at the end: its paragraphs apart by an empty line, each
// on one line but where it holds a hard line break, which a cell keeps. (Its separators get a
// backslash where it is written: the table takes them as text so, inside passthroughs and
// code too, and the marks around them see the character itself.)
std::string asciidoc_cell_text(const ast::Cell& cell, WriterState& state) {
  std::string text;
  std::string paragraph;
  for (const ast::Block& block : cell.blocks) {
    paragraph.clear();
    asciidoc_inlines(*ast::paragraph_inlines(block), paragraph, state);
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
      if (paragraph[i] == '\n' && !std::string_view(paragraph).substr(0, i).ends_with(" +")) {
        paragraph[i] = ' ';
      }
    }
    const std::string_view shown = trim_text(paragraph);
    if (shown.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += shown;
  }
  return text;
}

}  // namespace

std::string asciidoc_column_spec(const ast::ColSpec& spec) {
  std::string text;
  switch (spec.alignment) {
    case ast::Alignment::AlignLeft: text = "<"; break;
    case ast::Alignment::AlignRight: text = ">"; break;
    case ast::Alignment::AlignCenter: text = "^"; break;
    case ast::Alignment::AlignDefault: break;
  }
  if (spec.width.width) {
    // std::round takes halves away from zero; the conversion saturates and maps NaN to 0.
    text += std::to_string(saturating_i64(std::round(*spec.width.width * 100.0)));
    text += '%';
  }
  return text;
}

void asciidoc_table(const ast::Table& table, std::string& out, const BlockContext& ctx) {
  WriterState& state = *ctx.state;
  const char separator = ctx.in_table ? '!' : '|';

  BlockContext caption_ctx = fresh_context(ctx);
  std::string caption_text;
  {
    const FreshText fresh(state);
    asciidoc_blocks(table.caption.blocks, caption_text, caption_ctx);
  }
  const std::string caption(trim(one_line(caption_text)));
  if (!caption.empty()) {
    out += '.';
    out += caption;
    out += '\n';
  }

  const bool filled_head = has_filled_head(table);
  // A row wider than the table widens it: Asciidoctor starts a new row where the columns end.
  const table::TableLayout layout(table, *state.budget);
  const std::size_t columns = layout.columns();
  out += '[';
  if (std::ranges::any_of(table.colspecs,
                          [](const ast::ColSpec& spec) { return !spec.width.is_default(); })) {
    out += "width=\"100%\",";
  }
  out += "cols=\"";
  for (std::size_t i = 0; i < columns; ++i) {
    if (i > 0) out += ',';
    out += asciidoc_column_spec(layout.colspecs()[i]);
  }
  out += "\",";
  // Asciidoctor shows the cells of its header row as text, markup and all: a head whose
  // first row holds a cell of other blocks than paragraphs is written as ordinary rows.
  const bool header =
      filled_head && layout.size() > 0 &&
      std::ranges::all_of(layout.runs(0), [](const table::Run& run) {
        return run.fill != table::Fill::Cell || is_simple(*run.cell);
      });
  if (header) out += "options=\"header\",";
  out += "]\n";
  out += separator;
  out += "===\n";

  BlockContext cell_ctx = fresh_context(ctx);
  cell_ctx.in_table = true;
  const ast::Cell empty_cell;
  struct Placed {
    const ast::Cell* cell;
    std::size_t cols;
    std::size_t rows;
    bool simple() const { return is_simple(*cell); }
  };
  std::vector<Placed> placed;
  // The row groups' attributes by the row each starts at, in the layout's reading order.
  std::vector<std::pair<std::size_t, const ast::Attr*>> groups;
  std::size_t group_start = 0;
  const auto add_group = [&](const ast::Attr& attr, std::size_t rows) {
    if (rows > 0) groups.emplace_back(group_start, &attr);
    group_start += rows;
  };
  add_group(*table.head.attr, table.head.rows.size());
  for (const ast::TableBody& body : table.bodies) {
    add_group(*body.attr, body.head.size() + body.body.size());
  }
  add_group(*table.foot.attr, table.foot.rows.size());
  std::size_t next_group = 0;
  // Asciidoctor places cells in the rows that hold them: a row whose every position a cell
  // from above covers would take the next row's cells, and lose them. Such rows are left
  // out, and the spans over them cut.
  const std::vector<std::size_t> covered = table::wholly_covered_counts(layout, *state.budget);
  std::string carried_anchors;
  for (std::size_t r = filled_head ? 0 : table.head.rows.size(); r < layout.size(); ++r) {
    // Asciidoctor places the cells itself, passing over the positions that spans from above
    // cover; missing cells are filled in, as a short last row would be dropped and short rows
    // before it would shift the cells after them. Every row fills all the columns, cells or
    // not: charged row by row.
    if (state.stopped()) break;
    const OutputMark mark = state.mark(out);
    placed.clear();
    for (const table::Run& run : layout.runs(r)) {
      if (run.fill == table::Fill::Cell) {
        const std::size_t rows =
            covered.empty() ? run.rows : run.rows - (covered[r + run.rows] - covered[r + 1]);
        placed.push_back({run.cell, run.width, rows});
      }
      if (run.fill == table::Fill::Vacant) placed.push_back({&empty_cell, 1, 1});
    }
    for (std::size_t used = layout.positions(r); used < columns; ++used) {
      placed.push_back({&empty_cell, 1, 1});
    }

    const bool single_line =
        std::ranges::all_of(placed, [](const Placed& p) { return p.simple(); });
    // A linked row's or row group's identifier goes to its first cell, as an inline anchor
    // before the cell's own.
    std::string row_anchors;
    while (next_group < groups.size() && groups[next_group].first <= r) {
      if (groups[next_group].first == r) {
        row_anchors += linked_anchor(groups[next_group].second->identifier, state);
      }
      ++next_group;
    }
    row_anchors += linked_anchor(layout.row(r).attr->identifier, state);
    if (!covered.empty() && covered[r + 1] != covered[r]) {
      carried_anchors += row_anchors;
      continue;
    }
    row_anchors.insert(0, carried_anchors);
    carried_anchors.clear();
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const Placed& p = placed[i];
      std::string anchors = linked_anchor(p.cell->attr->identifier, state);
      if (p.cell != &empty_cell || i + 1 == placed.size()) {
        anchors.insert(0, row_anchors);
        row_anchors.clear();
      }
      if (p.cols > 1) out += std::to_string(p.cols);
      if (p.rows > 1) {
        out += '.';
        out += std::to_string(p.rows);
      }
      if (p.cols > 1 || p.rows > 1) out += '+';
      if (p.simple()) {
        out += separator;
        const std::size_t text_start = out.size();
        // The table reads its lines as a paragraph's first: a comment line or a directive
        // after a soft break would be dropped, or read, before the cells are.
        append_paragraph_lines(anchors + asciidoc_cell_text(*p.cell, state), 1, out);
        escape_separators(out, text_start, separator);
        out += single_line ? (i + 1 < placed.size() ? " " : "\n") : "\n";
      } else {
        out += 'a';
        out += separator;
        out += '\n';
        const std::size_t content_start = out.size();
        // A paragraph of the anchors alone: an anchor line would stack on the first block's.
        if (!anchors.empty()) {
          out += anchors;
          out += "{empty}\n\n";
        }
        ++state.asciidoc_cells;
        {
          const DetachedScope scope(state);
          asciidoc_blocks(p.cell->blocks, out, cell_ctx);
        }
        --state.asciidoc_cells;
        if (!out.ends_with("\n\n")) out += '\n';
        escape_separators(out, content_start, separator);
      }
    }
    state.charge(mark, out);
  }
  out += separator;
  out += "===\n";
  // The notes met in AsciiDoc cells: their marks in a paragraph of their own after the
  // table, so that the page lists them with its other notes.
  if (!ctx.in_table && !state.cell_notes.empty()) {
    block_separator(out, ctx);
    out += state.cell_notes;
    out += '\n';
    state.cell_notes.clear();
  }
}

}  // namespace vel::asciidoc
