#pragma once
// The extended flavour's own passes over converted lists: bracketed spans, raw span and div
// tags grouped into Span and Div, and the attributes of an opening tag.
#include <cstddef>
#include <optional>
#include <string_view>

#include "ast/tree.hpp"

namespace vel::markdown {

// Raw div and span tags nest the groups they make; deeper groups stay as they are, so the
// passes below never recurse further than this.
inline constexpr std::size_t kMaxGroupDepth = 200;

/// Returns the Attr of one opening tag's text ("<div id=a class='b c'>").
ast::Attr parse_tag_attributes(std::string_view tag);

/// Returns the Attr of a bracketed span's attribute text, or nothing when it is invalid.
std::optional<ast::Attr> parse_span_attributes(std::string_view text);

/// Returns the blocks with each raw opening div tag, the blocks after it and its closing tag
/// (or all blocks after it when it is not closed) made into a Div.
ast::Blocks group_div_blocks(ast::Blocks blocks, std::size_t depth);

/// Returns the inlines with each raw opening span tag, the inlines after it and its closing
/// tag made into a Span; an unclosed opening tag stays raw.
ast::Inlines group_span_inlines(ast::Inlines inlines, std::size_t depth);

/// Returns the inlines after bracketed spans, quote pairing and span grouping.
ast::Inlines extended_inline_pass(ast::Inlines inlines);

}  // namespace vel::markdown
