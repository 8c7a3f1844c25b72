// Lists as text:list elements with a list style each, and tables with header rows and
// column spans.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odt/write_render.hpp"

namespace vel::odt {
namespace {

// A list style repeats one level definition this many times at most.
constexpr unsigned kMaxListLevels = 10;
// LibreOffice lays out every covered cell it is given, so a span from the tree is capped.
constexpr std::int64_t kMaxColumnSpan = 1000;

// The span a cell is written with: 1 for 1 or less, else at most kMaxColumnSpan.
std::int64_t written_span(const ast::Cell& cell) {
  return std::clamp<std::int64_t>(cell.col_span, 1, kMaxColumnSpan);
}

void append_cell(OdtWriter& writer, std::string& out, const ast::Cell& cell,
                 std::string_view empty_cell_style) {
  std::string content;
  if (cell.blocks.empty()) {
    content = "<text:p text:style-name=\"" + paragraph_style(writer, empty_cell_style) + "\"/>";
  } else {
    content = odt_block_xml(writer, cell.blocks);
  }
  const std::int64_t span = written_span(cell);
  out += "<table:table-cell";
  if (span >= 2) {
    out += " table:number-columns-spanned=\"";
    out += std::to_string(span);
    out += '"';
  }
  out += " office:value-type=\"string\">";
  out += content;
  out += "</table:table-cell>";
  for (std::int64_t i = 1; i < span; ++i) out += "<table:covered-table-cell/>";
}

// empty_cell_style must be a static text: it may be kept as a P style's base.
void append_row(OdtWriter& writer, std::string& out, const ast::Row& row,
                std::string_view empty_cell_style) {
  // A spanning cell is followed by a covered cell for each column it spans: charged row by
  // row.
  if (writer.stopped()) return;
  const OutputMark mark = writer.mark(out);
  out += "<table:table-row>";
  for (const ast::Cell& cell : row.cells) append_cell(writer, out, cell, empty_cell_style);
  out += "</table:table-row>";
  writer.charge(mark, out);
}

// Calls f on every row in writing order: head, each body's head and body rows, foot.
template <class F>
void for_each_row(const ast::Table& table, F f) {
  for (const ast::Row& row : table.head.rows) f(row, true);
  for (const ast::TableBody& body : table.bodies) {
    for (const ast::Row& row : body.head) f(row, false);
    for (const ast::Row& row : body.body) f(row, false);
  }
  for (const ast::Row& row : table.foot.rows) f(row, false);
}

// LibreOffice keeps no table in a list item or a note: such a table is written as its cells'
// blocks, row by row, then its caption's blocks.
std::string flattened_table_xml(OdtWriter& writer, const ast::Table& table) {
  std::string out;
  for_each_row(table, [&](const ast::Row& row, bool) {
    for (const ast::Cell& cell : row.cells) out += odt_block_xml(writer, cell.blocks);
  });
  out += odt_block_xml(writer, table.caption.blocks);
  return out;
}

}  // namespace

std::string odt_list_xml(OdtWriter& writer, const ListKind& kind,
                         const std::vector<ast::Blocks>& items) {
  const unsigned depth = ++writer.list_depth;
  writer.list_styles.push_back(ListStyle{kind, std::min(depth, kMaxListLevels)});
  std::string out = "<text:list text:style-name=\"L";
  out += std::to_string(writer.list_styles.size());
  out += "\">";
  for (const ast::Blocks& item : items) {
    out += "<text:list-item>";
    out += odt_block_xml(writer, item);
    out += "</text:list-item>";
  }
  out += "</text:list>";
  --writer.list_depth;
  return out;
}

std::string odt_table_xml(OdtWriter& writer, const ast::Table& table) {
  if (writer.list_depth > 0 || writer.note_depth > 0) return flattened_table_xml(writer, table);
  const unsigned number = ++writer.table_count;
  std::string out = "<table:table table:name=\"Table";
  out += std::to_string(number);
  out += "\">";
  // LibreOffice drops the cells of a row beyond the declared columns, so there are as many as
  // the widest row needs.
  std::int64_t columns = static_cast<std::int64_t>(table.colspecs.size());
  for_each_row(table, [&](const ast::Row& row, bool) {
    std::int64_t width = 0;
    for (const ast::Cell& cell : row.cells) width += written_span(cell);
    columns = std::max(columns, width);
  });
  for (std::int64_t i = 0; i < columns; ++i) out += "<table:table-column/>";
  if (!table.head.rows.empty()) out += "<table:table-header-rows>";
  bool in_head = !table.head.rows.empty();
  for_each_row(table, [&](const ast::Row& row, bool head) {
    if (in_head && !head) {
      out += "</table:table-header-rows>";
      in_head = false;
    }
    append_row(writer, out, row, head ? "Table_20_Heading" : "Table_20_Contents");
  });
  if (in_head) out += "</table:table-header-rows>";
  out += "</table:table>";
  out += odt_block_xml(writer, table.caption.blocks);
  // Markup cut short by the budget is dropped, not copied into the markup around it.
  if (writer.stopped()) return {};
  return out;
}

}  // namespace vel::odt
