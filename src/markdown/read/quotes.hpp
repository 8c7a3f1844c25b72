#pragma once
// Curly quotes left in the text by smart punctuation, paired into Quoted inlines.
#include "ast/tree.hpp"

namespace vel::markdown {

/// Returns the inlines with each paired opening and closing quote made a Quoted.
ast::Inlines quote_pass(ast::Inlines inlines);

}  // namespace vel::markdown
