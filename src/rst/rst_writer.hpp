#pragma once
// The tree as reStructuredText: the body blocks, then the notes and the image substitution
// definitions. Metadata is not written.
#include <string>

#include "ast/tree.hpp"

namespace vel::rst {

/// Appends the reStructuredText form of document's blocks to out; cannot fail.
void write_rst(const ast::Pandoc& document, std::string& out);

}  // namespace vel::rst
