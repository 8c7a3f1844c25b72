#pragma once
// TeX math to ordinary inlines, for writers whose output has no notation for mathematics.
#include <optional>
#include <string_view>

#include "ast/tree.hpp"

namespace vel::ast::math {

/// Converts TeX math (UTF-8) to inlines: letters in Emph, operators spaced with thin
/// Unicode spaces, scripts as Superscript/Subscript. Returns nothing when the text is
/// empty or white space only, or holds any construct the converter does not support.
std::optional<Inlines> tex_to_inlines(std::string_view tex);

}  // namespace vel::ast::math

namespace vel::ast {
using math::tex_to_inlines;
}  // namespace vel::ast
