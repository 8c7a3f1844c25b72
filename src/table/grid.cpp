/*
 * Draws the text of a grid table. grid_table_rule makes a border line and grid_row_lines makes a
 * row's content lines, both from one set of column widths, so that the bars of the rows line up
 * under the rule's plus signs.
 */
#include "table/grid.hpp"

namespace vel::table {

std::string grid_table_rule(const std::vector<std::size_t>& widths, char fill,
                            const std::vector<ast::Alignment>* alignments) {
  std::string line = "+";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const std::size_t w = widths[i];
    const ast::Alignment alignment = alignments != nullptr && i < alignments->size()
                                         ? (*alignments)[i]
                                         : ast::Alignment::AlignDefault;
    // When a column's width is 3 or more, an alignment keeps the segment at w characters. For
    // example, w = 5 with a centred column and '-' as fill gives ":---:".
    switch (alignment) {
      case ast::Alignment::AlignLeft:
        line += ':';
        line.append(w > 1 ? w - 1 : 0, fill);
        break;
      case ast::Alignment::AlignRight:
        line.append(w > 1 ? w - 1 : 0, fill);
        line += ':';
        break;
      case ast::Alignment::AlignCenter:
        line += ':';
        line.append(w > 2 ? w - 2 : 0, fill);
        line += ':';
        break;
      default:
        line.append(w, fill);
    }
    line += '+';
  }
  return line;
}

std::vector<std::string> grid_row_lines(const std::vector<std::size_t>& widths,
                                        const CellLines& cells, std::size_t first,
                                        std::size_t last, LineWidth line_width) {
  std::vector<std::string> lines;
  for (std::size_t k = first; k < last; ++k) {
    std::string line = "|";
    for (std::size_t i = 0; i < widths.size(); ++i) {
      line += ' ';
      std::string_view part;
      if (i < cells.size() && k < cells[i].size()) part = cells[i][k];
      line += part;
      // Each column takes w + 1 characters, the same as in the rule: a space, w - 2 for the text,
      // then " |". For example, w = 6 gives " abcd |" under "------+".
      const std::size_t inner = widths[i] > 2 ? widths[i] - 2 : 0;
      const std::size_t length = line_width(part);
      // A line wider than the space is not cut, so it pushes the border to the right.
      if (length < inner) line.append(inner - length, ' ');
      line += " |";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vel::table
