#pragma once
// The tree as AsciiDoc text: the block list only, no document header.
#include <string>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"

namespace vel::asciidoc {

/// Returns the document's blocks as AsciiDoc text; cannot fail.
std::string write_asciidoc(const ast::Pandoc& document);

/// Returns the AsciiDoc text, its output charged to a conversion's budget as it grows; fails
/// only when the budget refuses.
Result<std::string, BudgetOverrun> write_asciidoc(const ast::Pandoc& document, Budget& budget);

}  // namespace vel::asciidoc
