#pragma once
// The tree as a LaTeX body: the text inside the document environment, with no preamble.
// The document's metadata is not written.
#include <string>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"

namespace vel::latex {

/// Returns the document's blocks as a LaTeX body ending with one line feed; cannot fail.
std::string write_latex(const ast::Pandoc& document);

/// Returns the LaTeX body, its output charged to a conversion's budget as it grows; fails
/// only when the budget refuses.
Result<std::string, BudgetOverrun> write_latex(const ast::Pandoc& document, Budget& budget);

}  // namespace vel::latex
