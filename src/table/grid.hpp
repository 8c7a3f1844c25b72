#pragma once
// The rules and row lines of a grid table, which the Markdown and plain-text writers draw
// their grid tables with.
#include <cstddef>
#include <string>
#include <vector>

#include "ast/tree.hpp"
#include "core/utf8.hpp"

namespace vel::table {

/// The text lines of each cell of one row.
using CellLines = std::vector<std::vector<std::string>>;

/// Returns a rule: "+", then per column `widths[i]` fill characters (colons in place of the
/// ends for the column's alignment, when alignments are given and reach that column) and "+".
std::string grid_table_rule(const std::vector<std::size_t>& widths, char fill,
                            const std::vector<ast::Alignment>* alignments);

/// The columns a line of a cell takes, as a writer counts them.
using LineWidth = std::size_t (*)(std::string_view);

/// Returns lines first to last - 1 of a row: "|", then per column a space, the cell's line
/// padded to its width less 2 (measured by line_width), and " |". Missing cells and lines
/// are empty.
std::vector<std::string> grid_row_lines(const std::vector<std::size_t>& widths,
                                        const CellLines& cells, std::size_t first,
                                        std::size_t last, LineWidth line_width = count_chars);

}  // namespace vel::table
