#pragma once
// Curly quotes left in the text by smart punctuation, paired into Quoted inlines.
#include <cstddef>

#include "ast/tree.hpp"

namespace vel::markdown {

/// Returns the inlines, standing at `depth`, with each paired opening and closing quote made a
/// Quoted; from kMaxGroupDepth on the quotes stay text.
ast::Inlines quote_pass(ast::Inlines inlines, std::size_t depth);

}  // namespace vel::markdown
