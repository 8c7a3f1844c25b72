// Lists as text:list elements with a list style each, and tables with header rows and
// spanned cells.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odt/write_render.hpp"
#include "table/layout.hpp"

namespace vel::odt {
namespace {

// A list style repeats one level definition this many times at most.
constexpr unsigned kMaxListLevels = 10;

void append_covered(std::string& out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out += "<table:covered-table-cell/>";
}

void append_cell(OdtWriter& writer, std::string& out, const ast::Cell& cell,
                 const table::Run& run, std::string_view empty_cell_style) {
  queue_bookmark(writer, *cell.attr);
  out += "<table:table-cell";
  if (run.width >= 2) {
    out += " table:number-columns-spanned=\"";
    out += std::to_string(run.width);
    out += '"';
  }
  if (run.rows >= 2) {
    out += " table:number-rows-spanned=\"";
    out += std::to_string(run.rows);
    out += '"';
  }
  out += " office:value-type=\"string\">";
  if (cell.blocks.empty()) {
    const std::string style = paragraph_style(writer, empty_cell_style);
    const std::string bookmarks = take_pending_bookmarks(writer);
    out += "<text:p text:style-name=\"";
    out += style;
    out += bookmarks.empty() ? "\"/>" : "\">" + bookmarks + "</text:p>";
  } else {
    append_blocks_xml(writer, cell.blocks, out);
  }
  out += "</table:table-cell>";
  append_covered(out, run.width - 1);
}

// A row as the layout places it: the positions a span covers, from the left or from above,
// are covered cells, and those the row leaves vacant are empty cells.
// empty_cell_style must be a static text: it may be kept as a P style's base.
void append_row(OdtWriter& writer, std::string& out, std::span<const table::Run> runs,
                std::string_view empty_cell_style) {
  // A spanning cell is followed by a covered cell for each column it spans: charged row by
  // row.
  if (writer.stopped()) return;
  const OutputMark mark = writer.mark(out);
  out += "<table:table-row>";
  for (const table::Run& run : runs) {
    switch (run.fill) {
      case table::Fill::Cell:
        append_cell(writer, out, *run.cell, run, empty_cell_style);
        break;
      case table::Fill::Above:
        append_covered(out, run.width);
        break;
      case table::Fill::Vacant:
        append_cell(writer, out, ast::Cell{}, run, empty_cell_style);
        break;
    }
  }
  out += "</table:table-row>";
  writer.charge(mark, out);
}

// Calls f on every row in writing order (head, each body's head and body rows, foot), with
// the attributes of the row group that starts at the row, or null.
template <class F>
void for_each_row(const ast::Table& table, F f) {
  const auto group = [&](const ast::Attr& attr, const std::vector<ast::Row>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) f(rows[i], i == 0 ? &attr : nullptr);
  };
  group(*table.head.attr, table.head.rows);
  for (const ast::TableBody& body : table.bodies) {
    const ast::Attr* attr = &*body.attr;
    for (const ast::Row& row : body.head) f(row, std::exchange(attr, nullptr));
    for (const ast::Row& row : body.body) f(row, std::exchange(attr, nullptr));
  }
  group(*table.foot.attr, table.foot.rows);
}

// A table's identifier and those of its row groups that hold no row go before its first
// paragraph; the identifiers of the other groups, of rows and of cells before theirs.
void queue_table_bookmarks(OdtWriter& writer, const ast::Table& table) {
  queue_bookmark(writer, *table.attr);
  if (table.head.rows.empty()) queue_bookmark(writer, *table.head.attr);
  for (const ast::TableBody& body : table.bodies) {
    if (body.head.empty() && body.body.empty()) queue_bookmark(writer, *body.attr);
  }
  if (table.foot.rows.empty()) queue_bookmark(writer, *table.foot.attr);
}

void queue_row_bookmarks(OdtWriter& writer, const ast::Row& row, const ast::Attr* group) {
  if (group != nullptr) queue_bookmark(writer, *group);
  queue_bookmark(writer, *row.attr);
}

// LibreOffice keeps no table in a list item or a note: such a table is written as its cells'
// blocks, row by row, then its caption's blocks.
void append_flattened_table_xml(OdtWriter& writer, const ast::Table& table, std::string& out) {
  queue_table_bookmarks(writer, table);
  for_each_row(table, [&](const ast::Row& row, const ast::Attr* group) {
    queue_row_bookmarks(writer, row, group);
    for (const ast::Cell& cell : row.cells) {
      queue_bookmark(writer, *cell.attr);
      append_blocks_xml(writer, cell.blocks, out);
    }
  });
  append_blocks_xml(writer, table.caption.blocks, out);
}

}  // namespace

void append_list_xml(OdtWriter& writer, const ListKind& kind,
                     const std::vector<ast::Blocks>& items, std::string& out) {
  const unsigned depth = ++writer.list_depth;
  writer.list_styles.push_back(ListStyle{kind, std::min(depth, kMaxListLevels)});
  out += "<text:list text:style-name=\"L";
  out += std::to_string(writer.list_styles.size());
  out += "\">";
  for (const ast::Blocks& item : items) {
    if (writer.stopped()) break;
    out += "<text:list-item>";
    append_blocks_xml(writer, item, out);
    out += "</text:list-item>";
  }
  out += "</text:list>";
  --writer.list_depth;
}

void append_table_xml(OdtWriter& writer, const ast::Table& table, std::string& out) {
  if (writer.list_depth > 0 || writer.note_depth > 0) {
    append_flattened_table_xml(writer, table, out);
    return;
  }
  const unsigned number = ++writer.table_count;
  out += "<table:table table:name=\"Table";
  out += std::to_string(number);
  out += "\">";
  // LibreOffice drops the cells of a row beyond the declared columns, so there are as many as
  // the widest row needs.
  const table::TableLayout layout(table, *writer.budget);
  for (std::size_t i = 0; i < layout.columns(); ++i) out += "<table:table-column/>";
  const std::size_t head_rows = table.head.rows.size();
  queue_table_bookmarks(writer, table);
  // The layout holds the rows in the order they are met here, as far as it got.
  std::size_t r = 0;
  for_each_row(table, [&](const ast::Row& row, const ast::Attr* group) {
    if (r == layout.size()) return;
    if (r == 0 && head_rows > 0) out += "<table:table-header-rows>";
    const std::string_view style = r < head_rows ? "Table_20_Heading" : "Table_20_Contents";
    queue_row_bookmarks(writer, row, group);
    append_row(writer, out, layout.runs(r), style);
    if (r + 1 == head_rows) out += "</table:table-header-rows>";
    ++r;
  });
  out += "</table:table>";
  append_blocks_xml(writer, table.caption.blocks, out);
}

}  // namespace vel::odt
