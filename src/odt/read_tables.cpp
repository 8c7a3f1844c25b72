// Tables: header rows to the head, every other row to one body, rows padded to one width.
#include <algorithm>
#include <utility>
#include <vector>

#include "odt/read_convert.hpp"

namespace vel::odt {
namespace {

using package::XmlElement;
using Cells = std::vector<ast::Cell>;

// Returns no cell for any child that is not a table-cell, so the row it sits in ends up one cell
// shorter. Each child element is read as blocks through odt_block and the result is passed through
// single_para_to_plain.
std::optional<ast::Cell> table_cell(const OdtStyles& styles, const XmlElement& element,
                                    ReaderContext& context) {
  if (element.name != "table-cell") return std::nullopt;
  ast::Blocks blocks;
  for (const auto& node : element.children) {
    if (const XmlElement* child = node.element()) odt_block(styles, *child, context, blocks);
  }
  ast::Cell cell;
  cell.blocks = single_para_to_plain(std::move(blocks));
  return cell;
}

Cells table_row(const OdtStyles& styles, const XmlElement& row, ReaderContext& context) {
  Cells cells;
  for (const auto& node : row.children) {
    const XmlElement* child = node.element();
    if (child == nullptr) continue;
    // The row's width is the number of table-cell children alone. Text nodes and every other
    // element are dropped.
    if (auto cell = table_cell(styles, *child, context)) cells.push_back(std::move(*cell));
  }
  return cells;
}

// Walks the table's children, recursing into row groups and column containers with the same head
// and body. A header-rows block found at any depth adds its direct rows to head. Children of other
// kinds are ignored.
void table_rows(const OdtStyles& styles, const XmlElement& element, std::vector<Cells>& head,
                std::vector<Cells>& body, ReaderContext& context) {
  for (const auto& node : element.children) {
    const XmlElement* child = node.element();
    if (child == nullptr) continue;
    if (child->name == "table-row") {
      body.push_back(table_row(styles, *child, context));
    } else if (child->name == "table-header-rows") {
      for (const auto& row_node : child->children) {
        const XmlElement* row = row_node.element();
        if (row != nullptr && row->name == "table-row") {
          head.push_back(table_row(styles, *row, context));
        }
      }
    } else if (child->name == "table-row-group" || child->name == "table-columns" ||
               child->name == "table-header-columns") {
      table_rows(styles, *child, head, body, context);
    }
  }
}

// Pads a row to ncols cells while the document's padding budget lasts; from the first row
// that would pass it on, rows stay as read.
ast::Row padded_row(Cells cells, std::size_t ncols, ReaderContext& context) {
  // Never negative, because ncols is the widest row read. A 1-cell row in a 4-column table needs 3
  // cells; a full row needs 0 and is charged 0 bytes.
  const std::uint64_t missing = ncols - cells.size();
  // The flag lives in the context, so once it is set for one row, every later row in the document
  // is left unpadded, even a row that would fit.
  if (!context.padding_exhausted && missing > context.padding_cells_left) {
    context.padding_exhausted = true;
  }
  // A null budget skips the charge, which leaves only the cell allowance to end padding.
  if (!context.padding_exhausted && context.budget != nullptr &&
      !context.budget->charge(BudgetItem::DocumentTree, missing * kTreeNodeBytes)) {
    context.padding_exhausted = true;
  }
  if (!context.padding_exhausted) {
    context.padding_cells_left -= missing;
    cells.resize(ncols);
  }
  return ast::Row{{}, std::move(cells)};
}

}  // namespace

ast::Block odt_table(const OdtStyles& styles, const XmlElement& table, ReaderContext& context) {
  std::vector<Cells> head;
  std::vector<Cells> body;
  table_rows(styles, table, head, body, context);
  // The column count is the widest row in head or body.
  std::size_t ncols = 0;
  for (const auto& row : head) ncols = std::max(ncols, row.size());
  for (const auto& row : body) ncols = std::max(ncols, row.size());

  // The table, its rows and the cells read; padded ones are charged as they are added.
  std::uint64_t nodes = 1 + head.size() + body.size();
  // With 2 head rows of 3 cells and 1 body row of 1 cell, this gives 1 + 3 + 6 + 1 = 11 nodes.
  for (const auto& row : head) nodes += row.size();
  for (const auto& row : body) nodes += row.size();
  charge_tree(context, nodes * kTreeNodeBytes);

  ast::Table result;
  result.colspecs.resize(ncols);
  // Head rows are padded before body rows, so they draw on the allowance first.
  for (auto& row : head) result.head.rows.push_back(padded_row(std::move(row), ncols, context));
  ast::TableBody table_body;
  // Every body row goes into a single TableBody, and that body is added even when it is empty.
  for (auto& row : body) table_body.body.push_back(padded_row(std::move(row), ncols, context));
  result.bodies.push_back(std::move(table_body));
  return Box<ast::Table>(std::move(result));
}

}  // namespace vel::odt
