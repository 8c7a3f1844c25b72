#pragma once
// Table pieces shared by GFM tables and pipe tables found in paragraphs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"

namespace vel::markdown {

/// Returns the cell texts of a pipe-table line: split at "|" outside code spans, a backslash
/// kept with the character after it, an empty first and last cell dropped, nothing trimmed.
std::vector<std::string> split_table_row(std::string_view line);

/// Returns the alignment a delimiter-row cell gives ("-", ":-", "-:", ":-:"), or nothing.
std::optional<ast::Alignment> delimiter_alignment(std::string_view cell);

/// Returns a cell holding Plain of the inlines, or no block when there are none.
ast::Cell inline_cell(ast::Inlines inlines);

/// Returns the table record: one head, one body, no foot, empty attributes and caption.
ast::Block make_table(std::vector<ast::ColSpec> colspecs, std::vector<ast::Row> head,
                      std::vector<ast::Row> body);

}  // namespace vel::markdown
