/*
 * Splits pipe-table lines into raw cell texts, reads the alignment a delimiter-row cell gives, and
 * builds Plain cells and a table record with a single head and a single body.
 */
#include "markdown/read/tables.hpp"

#include <utility>

#include "markdown/read/text.hpp"

namespace vel::markdown {

std::vector<std::string> split_table_row(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  std::size_t open_ticks = 0;  // length of the backtick run that opened a code span, or 0
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\\') {
      // A backslash is copied together with the byte after it, so an escaped pipe stays in the
      // cell; at the line's end the lone backslash is kept and i steps past size, which still ends
      // the loop.
      cell.append(line.substr(i, 2));
      i += 2;
    } else if (c == '`') {
      const std::size_t start = i;
      while (i < line.size() && line[i] == '`') ++i;
      const std::size_t run = i - start;
      // Only a backtick run as long as the opening one closes the span, so in "`` a ` | b ``" the
      // pipe stays inside; an unclosed span keeps every later pipe in its cell.
      if (open_ticks == 0) {
        open_ticks = run;
      } else if (run == open_ticks) {
        open_ticks = 0;
      }
      cell.append(run, '`');
    } else if (c == '|' && open_ticks == 0) {
      cells.push_back(std::move(cell));
      cell.clear();
      ++i;
    } else {
      cell.push_back(c);
      ++i;
    }
  }
  cells.push_back(std::move(cell));
  // Outer pipes leave blank edge cells: "| a |" splits into "", " a ", "" and keeps " a ".
  if (!cells.empty() && is_blank(cells.front())) cells.erase(cells.begin());
  if (!cells.empty() && is_blank(cells.back())) cells.pop_back();
  return cells;
}

std::optional<ast::Alignment> delimiter_alignment(std::string_view cell) {
  cell = trim(cell);
  if (cell.empty()) return std::nullopt;
  // The size check keeps a lone ":" from counting as both ends; it becomes left, and the empty
  // rest is rejected.
  const bool right = cell.size() > 1 && cell.back() == ':';
  if (right) cell.remove_suffix(1);
  const bool left = !cell.empty() && cell.front() == ':';
  if (left) cell.remove_prefix(1);
  if (cell.empty() || cell.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
  if (left && right) return ast::Alignment::AlignCenter;
  if (left) return ast::Alignment::AlignLeft;
  if (right) return ast::Alignment::AlignRight;
  return ast::Alignment::AlignDefault;
}

ast::Cell inline_cell(ast::Inlines inlines) {
  ast::Cell cell;
  // An empty list gives a cell with no blocks.
  if (!inlines.empty()) cell.blocks.emplace_back(ast::Plain{std::move(inlines)});
  return cell;
}

ast::Block make_table(std::vector<ast::ColSpec> colspecs, std::vector<ast::Row> head,
                      std::vector<ast::Row> body) {
  ast::Table table;
  table.colspecs = std::move(colspecs);
  table.head.rows = std::move(head);
  ast::TableBody table_body;
  table_body.body = std::move(body);
  table.bodies.push_back(std::move(table_body));
  return Box<ast::Table>(std::move(table));
}

}  // namespace vel::markdown
