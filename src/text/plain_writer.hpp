#pragma once
// The tree as plain text: the block list only, no markup, notes listed at the end.
#include <string>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"

namespace vel::text {

/// Returns the document's blocks as plain text; cannot fail.
std::string write_plain(const ast::Pandoc& document);

/// Returns the plain text, its output charged to a conversion's budget as it grows; fails
/// only when the budget refuses.
Result<std::string, BudgetOverrun> write_plain(const ast::Pandoc& document, Budget& budget);

}  // namespace vel::text
