#pragma once
// The tree as reStructuredText: the body blocks, then the notes and the image substitution
// definitions. Metadata is not written.
#include <string>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"

namespace vel::rst {

/// Appends the reStructuredText form of document's blocks to out; cannot fail.
void write_rst(const ast::Pandoc& document, std::string& out);

/// Returns the reStructuredText form of document's blocks, its output charged to a
/// conversion's budget as it grows; fails only when the budget refuses.
Result<std::string, BudgetOverrun> write_rst(const ast::Pandoc& document, Budget& budget);

}  // namespace vel::rst
