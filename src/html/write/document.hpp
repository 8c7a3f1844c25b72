#pragma once
// The document steps of the HTML writer: note check, code numbering, note lifting, body
// and footnotes section.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"

namespace vel::html {

/// Returns the rendered fragment of blocks; every footnote identifier starts with
/// id_prefix. Cannot fail.
std::string render_document(const ast::Blocks& blocks, std::string_view id_prefix, bool xhtml,
                            bool highlighting_off);

/// Returns whether a Note inline stands anywhere in blocks.
bool blocks_have_note(const ast::Blocks& blocks);

/// Returns whether inline is a Note or holds one.
bool inline_has_note(const ast::Inline& inline_);

/// Moves every Note of blocks (not those inside note bodies) to the end of notes and puts
/// a raw HTML reference in its place; also cleans the blocks' raw HTML of characters that
/// pass for marker bytes.
void lift_notes(ast::Blocks& blocks, std::string_view id_prefix, std::vector<ast::Blocks>& notes);

/// Returns the numbers of the identifier-less code blocks in rendering order: numbered in
/// walk order with a note's code counted at its reference, listed body first, then the
/// notes breadth first.
std::vector<std::uint64_t> collect_code_numbers(const ast::Blocks& blocks);

}  // namespace vel::html
