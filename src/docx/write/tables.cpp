// Tables: the grid of column widths, header rows, spans and cell justification.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "docx/write/render.hpp"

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

void append_grid_span(std::int64_t span, std::string& out) {
  out += "<w:gridSpan w:val=\"";
  append_decimal(out, span);
  out += "\"/>";
}

// The rows of one section (the head, one body, the foot) share the columns that cells
// spanning several rows cover. Each covered position gets a continuation cell, so the cells
// after it stay in their columns.
class RowWriter {
 public:
  RowWriter(DocxWriteState& state, const std::vector<ast::ColSpec>& colspecs, std::string& out)
      : state_(state), colspecs_(colspecs), out_(out), covers_(colspecs.size()) {}

  // Forgets the coverage: a new section starts.
  void start_section() {
    for (Cover& cover : covers_) cover = Cover{};
    row_index_ = 0;
  }

  void write_row(const ast::Row& row, bool header) {
    // A row covers every column that cells above it span into: charged row by row.
    if (state_.stopped()) return;
    const OutputMark mark = state_.mark(out_);
    out_ += "<w:tr>";
    if (header) out_ += "<w:trPr><w:tblHeader w:val=\"on\"/></w:trPr>";
    std::size_t c = 0;
    for (const ast::Cell& cell : row.cells) {
      c = write_covered(c);
      c = write_cell(cell, c);
    }
    write_covered(c);
    out_ += "</w:tr>";
    ++row_index_;
    state_.charge(mark, out_);
  }

 private:
  // Column c lies under a cell of an earlier row until row end_row; the cell starting there
  // spans width columns (0 for the later columns of a wider cell).
  struct Cover {
    std::uint64_t end_row = 0;
    std::size_t width = 0;
    std::int64_t grid_span = 1;
  };

  bool covered(std::size_t c) const { return c < covers_.size() && covers_[c].end_row > row_index_; }

  // Writes the continuation cells from column c on; returns the column after them.
  std::size_t write_covered(std::size_t c) {
    while (covered(c)) {
      const Cover& cover = covers_[c];
      out_ += "<w:tc><w:tcPr>";
      std::size_t width = 1;
      if (cover.width > 0) {
        width = cover.width;
        if (cover.grid_span != 1) append_grid_span(cover.grid_span, out_);
      }
      out_ += "<w:vMerge/></w:tcPr><w:p/></w:tc>";
      c += width;
    }
    return c;
  }

  std::size_t write_cell(const ast::Cell& cell, std::size_t c) {
    const std::size_t columns_left = c < covers_.size() ? covers_.size() - c : 0;
    std::int64_t grid_span = cell.col_span;
    // A span wider than the grid would stretch the coverage past it; spans that fit are
    // written as the tree gives them.
    if (grid_span > 0 && static_cast<std::uint64_t>(grid_span) > columns_left) {
      grid_span = std::max<std::int64_t>(static_cast<std::int64_t>(columns_left), 1);
    }
    std::string properties;
    if (grid_span != 1) append_grid_span(grid_span, properties);
    if (cell.row_span != 1) properties += "<w:vMerge w:val=\"restart\"/>";

    std::optional<std::string_view> jc = justification(cell.alignment);
    if (cell.alignment == ast::Alignment::AlignDefault && c < colspecs_.size()) {
      jc = justification(colspecs_[c].alignment);
    }
    const auto saved_alignment = state_.paragraph_alignment;
    const ListFields saved_list = save_list_fields(state_);
    state_.paragraph_alignment = jc;
    state_.list_paragraph = false;
    out_ += "<w:tc>";
    if (!properties.empty()) {
      out_ += "<w:tcPr>";
      out_ += properties;
      out_ += "</w:tcPr>";
    }
    if (cell.blocks.empty()) {
      open_docx_paragraph(state_, "BodyText", {}, out_);
      out_ += "</w:p>";
    } else {
      write_docx_blocks(state_, cell.blocks, out_);
    }
    out_ += "</w:tc>";
    state_.paragraph_alignment = saved_alignment;
    restore_list_fields(state_, saved_list);

    // A negative span counts as one column, a span of 0 as none.
    const std::size_t width =
        grid_span < 0 ? 1 : static_cast<std::size_t>(grid_span);
    if (cell.row_span > 1 && width > 0 && c < covers_.size()) {
      const std::uint64_t rows = static_cast<std::uint64_t>(cell.row_span);
      const std::uint64_t end =
          rows > std::numeric_limits<std::uint64_t>::max() - row_index_
              ? std::numeric_limits<std::uint64_t>::max()
              : row_index_ + rows;
      const std::size_t last = std::min(c + width, covers_.size());
      for (std::size_t k = c; k < last; ++k) covers_[k] = Cover{end, 0, 1};
      covers_[c] = Cover{end, last - c, grid_span};
    }
    return c + width;
  }

  DocxWriteState& state_;
  const std::vector<ast::ColSpec>& colspecs_;
  std::string& out_;
  std::vector<Cover> covers_;
  std::uint64_t row_index_ = 0;
};

}  // namespace

void write_docx_table(DocxWriteState& state, const ast::Table& table, std::string& out) {
  const ListFields saved = save_list_fields(state);
  state.list_paragraph = false;

  const std::size_t columns = table.colspecs.size();
  out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"Table\"/><w:tblW w:type=\"auto\" w:w=\"0\"/>";
  out += "<w:tblLook w:firstRow=\"";
  out += table.head.rows.empty() ? '0' : '1';
  out += "\" w:val=\"0020\"/></w:tblPr><w:tblGrid>";
  for (const ast::ColSpec& spec : table.colspecs) {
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

  RowWriter rows(state, table.colspecs, out);
  for (const ast::Row& row : table.head.rows) rows.write_row(row, true);
  for (const ast::TableBody& body : table.bodies) {
    rows.start_section();
    for (const ast::Row& row : body.head) rows.write_row(row, false);
    for (const ast::Row& row : body.body) rows.write_row(row, false);
  }
  rows.start_section();
  for (const ast::Row& row : table.foot.rows) rows.write_row(row, false);
  out += "</w:tbl><w:p/>";

  write_caption_blocks(state, table.caption.blocks, "TableCaption", out);
  restore_list_fields(state, saved);
}

}  // namespace vel::docx
