#pragma once
// The tree as an HTML or XHTML fragment: the body content only, notes lifted into a
// numbered footnotes section at the end.
#include <string>
#include <string_view>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"

namespace vel::html {

/// Returns the element the XHTML writer writes a Div with this Attr as: "section" when its
/// classes hold "section", else "div". (The HTML writer chooses the same unless the Div opens
/// with a header that has no identifier.)
std::string_view div_element(const ast::Attr& attr);

/// Returns the document's blocks as an HTML fragment; cannot fail.
std::string write_html(const ast::Pandoc& document);

/// Returns the document's blocks as an XHTML fragment; cannot fail.
std::string write_xhtml(const ast::Pandoc& document);

/// Returns the HTML fragment, its output charged to a conversion's budget; fails only when
/// the budget refuses.
Result<std::string, BudgetOverrun> write_html(const ast::Pandoc& document, Budget& budget);

/// Returns the XHTML fragment, its output charged to a conversion's budget; fails only when
/// the budget refuses.
Result<std::string, BudgetOverrun> write_xhtml(const ast::Pandoc& document, Budget& budget);

}  // namespace vel::html
