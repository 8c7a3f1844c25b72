#pragma once
// The one-line debug text of the tree: type, variant and field names spelled out, texts
// quoted and escaped. The EPUB writer hashes it, so every byte of it is fixed.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"

namespace vel::ast {

/// Returns the debug text of a block list ("[]" when empty).
std::string debug_text(const std::vector<Block>& blocks);

/// Hands the debug text of a block list to sink in pieces, in order: joined, the pieces are
/// debug_text(blocks). The text of a large tree is several times its size, so one who only
/// reads it through (a hash) need never hold it whole.
void debug_text_pieces(const std::vector<Block>& blocks,
                       const std::function<void(std::string_view)>& sink);

/// Returns the debug text of one block.
std::string debug_text(const Block& block);

/// Returns the debug text of one inline.
std::string debug_text(const Inline& node);

/// Appends text quoted the debug way: \0 \t \n \r \\ \" escaped, Grapheme_Extend and
/// non-printable characters as \u{hex}, everything else as itself.
void debug_quote(std::string_view text, std::string& out);

/// Appends a double the debug way: "0.0", "1e16", "1e-5", "NaN", "inf", "-inf".
void append_debug_double(double value, std::string& out);

}  // namespace vel::ast
