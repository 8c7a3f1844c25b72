#pragma once
// The tree as an HTML or XHTML fragment: the body content only, notes lifted into a
// numbered footnotes section at the end.
#include <cstddef>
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

/// Returns whether HTML and XHTML outputs cannot carry an identifier as it is: it holds a
/// control character (which XML cannot hold, and which parsers and browsers fold into
/// others) or U+FFFE or U+FFFF. The writers give such identifiers made names.
bool needs_made_name(std::string_view id);

/// Returns the n-th candidate name (n from 0) for an identifier that cannot keep its own: the
/// identifier with white space, control characters, U+FFFE and U+FFFF each replaced by "_",
/// and "-" and n after it from the second candidate on.
std::string made_id_name(std::string_view id, std::size_t n);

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
