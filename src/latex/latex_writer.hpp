#pragma once
// The tree as a LaTeX body: the text inside the document environment, with no preamble.
// The document's metadata is not written.
#include <string>

#include "ast/tree.hpp"

namespace vel::latex {

/// Returns the document's blocks as a LaTeX body ending with one line feed; cannot fail.
std::string write_latex(const ast::Pandoc& document);

}  // namespace vel::latex
