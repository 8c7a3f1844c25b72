#pragma once
// The tree as plain text: the block list only, no markup, notes listed at the end.
#include <string>

#include "ast/tree.hpp"

namespace vel::text {

/// Returns the document's blocks as plain text; cannot fail.
std::string write_plain(const ast::Pandoc& document);

}  // namespace vel::text
