#pragma once
// The tree as AsciiDoc text: the block list only, no document header.
#include <string>

#include "ast/tree.hpp"

namespace vel::asciidoc {

/// Returns the document's blocks as AsciiDoc text; cannot fail.
std::string write_asciidoc(const ast::Pandoc& document);

}  // namespace vel::asciidoc
