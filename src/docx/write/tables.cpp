// Tables: the grid of column widths, header rows, spans and cell justification.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "docx/write/render.hpp"
#include "table/layout.hpp"

namespace vel::docx {
namespace {

// The text width the column fractions refer to: 6.5 inches in twips.
constexpr double kTextWidthTwips = 9360;

std::optional<std::string_view> justification(ast::Alignment alignment) {
  const std::string_view keyword = ast::alignment_keyword(alignment);
  if (keyword.empty()) return std::nullopt;
  return keyword;
}

// Halves away from zero; out of range saturates, not a number gives 0.
std::int64_t round_twips(double value) { return saturating_i64(std::round(value)); }

void append_grid_span(std::size_t span, std::string& out) {
  out += "<w:gridSpan w:val=\"";
  append_decimal(out, span);
  out += "\"/>";
}

void write_cell(DocxWriteState& state, const std::vector<ast::ColSpec>& colspecs,
                const ast::Cell& cell, const table::Run& run, std::string& out) {
  std::string properties;
  if (run.width > 1) append_grid_span(run.width, properties);
  if (run.rows > 1) properties += "<w:vMerge w:val=\"restart\"/>";

  std::optional<std::string_view> jc = justification(cell.alignment);
  if (cell.alignment == ast::Alignment::AlignDefault && run.column < colspecs.size()) {
    jc = justification(colspecs[run.column].alignment);
  }
  const auto saved_alignment = state.paragraph_alignment;
  const ListFields saved_list = save_list_fields(state);
  state.paragraph_alignment = jc;
  state.list_paragraph = false;
  queue_bookmark(state, *cell.attr);
  out += "<w:tc>";
  if (!properties.empty()) {
    out += "<w:tcPr>";
    out += properties;
    out += "</w:tcPr>";
  }
  if (cell.blocks.empty()) {
    open_docx_paragraph(state, "BodyText", {}, out);
    out += "</w:p>";
  } else {
    write_docx_blocks(state, cell.blocks, out);
  }
  out += "</w:tc>";
  state.paragraph_alignment = saved_alignment;
  restore_list_fields(state, saved_list);
}

// A row as the layout places it: a cell spanning down from above continues the merge in
// every row it covers, and positions the row leaves vacant left of such a span get empty
// cells, so every cell stands in its column.
void write_row(DocxWriteState& state, const std::vector<ast::ColSpec>& colspecs,
               std::span<const table::Run> runs, bool header, std::string& out) {
  out += "<w:tr>";
  if (header) out += "<w:trPr><w:tblHeader w:val=\"on\"/></w:trPr>";
  for (const table::Run& run : runs) {
    switch (run.fill) {
      case table::Fill::Cell:
        write_cell(state, colspecs, *run.cell, run, out);
        break;
      case table::Fill::Above:
        out += "<w:tc><w:tcPr>";
        if (run.width > 1) append_grid_span(run.width, out);
        out += "<w:vMerge/></w:tcPr><w:p/></w:tc>";
        break;
      case table::Fill::Vacant:
        write_cell(state, colspecs, ast::Cell{}, run, out);
        break;
    }
  }
  out += "</w:tr>";
}

}  // namespace

void write_docx_table(DocxWriteState& state, const ast::Table& table, std::string& out) {
  const ListFields saved = save_list_fields(state);
  state.list_paragraph = false;

  // A row wider than the table widens its grid: Word places cells by the grid's columns.
  const table::TableLayout layout(table, *state.budget);
  const std::vector<ast::ColSpec>& colspecs = layout.colspecs();
  const std::size_t columns = colspecs.size();
  out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"Table\"/><w:tblW w:type=\"auto\" w:w=\"0\"/>";
  out += "<w:tblLook w:firstRow=\"";
  out += table.head.rows.empty() ? '0' : '1';
  out += "\" w:val=\"0020\"/></w:tblPr><w:tblGrid>";
  for (const ast::ColSpec& spec : colspecs) {
    std::int64_t width = 0;
    if (spec.width.is_default()) {
      width = round_twips(kTextWidthTwips / static_cast<double>(columns));
    } else {
      width = std::max<std::int64_t>(round_twips(*spec.width.width * kTextWidthTwips), 1);
    }
    out += "<w:gridCol w:w=\"";
    append_decimal(out, width);
    out += "\"/>";
  }
  out += "</w:tblGrid>";

  // The row groups in reading order (the head, each body, the foot): a group's bookmark goes
  // with its first row, or with the next row when it has none.
  const std::size_t groups = table.bodies.size() + 2;
  std::size_t group = 0;
  std::size_t group_start = 0;  // the rows before group
  const auto queue_groups = [&](std::size_t row) {
    for (; group < groups && group_start <= row; ++group) {
      if (group == 0) {
        queue_bookmark(state, *table.head.attr);
        group_start += table.head.rows.size();
      } else if (group < groups - 1) {
        const ast::TableBody& body = table.bodies[group - 1];
        queue_bookmark(state, *body.attr);
        group_start += body.head.size() + body.body.size();
      } else {
        queue_bookmark(state, *table.foot.attr);
      }
    }
  };
  for (std::size_t r = 0; r < layout.size(); ++r) {
    // A row covers every column that cells above it span into: charged row by row.
    if (state.stopped()) break;
    queue_groups(r);
    queue_bookmark(state, *layout.row(r).attr);
    const OutputMark mark = state.mark(out);
    write_row(state, colspecs, layout.runs(r), r < table.head.rows.size(), out);
    state.charge(mark, out);
  }
  queue_groups(std::numeric_limits<std::size_t>::max());
  out += "</w:tbl><w:p/>";

  write_caption_blocks(state, table.caption.blocks, "TableCaption", out);
  restore_list_fields(state, saved);
}

}  // namespace vel::docx
