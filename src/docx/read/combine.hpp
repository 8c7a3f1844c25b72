#pragma once
// Merging what the DOCX reader reads in pieces: inline chunks (one per run, hyperlink, math
// zone or bookmark) into one inline list, block chunks (one per body element) into one block
// list. Authoring programs split text into runs at will; merging gives one Strong around a
// bold phrase, one Str per word and spaces outside formatting.
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "ast/tree.hpp"

namespace vel::docx {

/// The kinds of formatting a chunk can be wrapped in.
enum class FormatKind : std::uint8_t {
  Emph,
  Strong,
  SmallCaps,
  Strikeout,
  Underline,
  Superscript,
  Subscript,
  Link,
  Span,
};

/// One formatting wrapper, with the Attr of a Link or Span and the Target of a Link.
struct FormatEntry {
  FormatKind kind = FormatKind::Emph;
  ast::Attr attr;
  ast::Target target;
};

/// A formatting stack, first entry outermost.
using FormatStack = std::vector<FormatEntry>;

using InlineChunks = std::vector<ast::Inlines>;
using BlockChunks = std::vector<ast::Blocks>;

/// Returns whether two entries are the same formatting (kind, and Attr and Target where
/// they carry them).
bool format_entries_equal(const FormatEntry& a, const FormatEntry& b);

/// Returns inlines wrapped in the stack; formatting around nothing vanishes, but a Span
/// survives empty (empty anchor Spans live through merging that way).
ast::Inlines wrap_inlines(const FormatStack& stack, ast::Inlines inlines);

/// Returns the wrappers peeled off a list of exactly one wrapper inline, and what is left.
std::pair<FormatStack, ast::Inlines> peel_formatting(ast::Inlines inlines);

/// Returns first with second appended, joining texts, same formatting and space runs.
ast::Inlines append_merging(ast::Inlines first, ast::Inlines second);

/// Returns the accumulated inlines with one more chunk merged at the seam.
ast::Inlines merge_inline_chunks(ast::Inlines accumulated, ast::Inlines chunk);

/// Returns the chunks merged in order, with trailing spaces of the last one moved out.
ast::Inlines combine_inlines(InlineChunks chunks);

/// Returns the accumulated blocks with one more chunk appended; code blocks of equal Attr and
/// block quotes meeting at the seam become one.
ast::Blocks merge_block_chunks(ast::Blocks accumulated, ast::Blocks chunk);

/// Returns the block chunks merged in order.
ast::Blocks combine_blocks(BlockChunks chunks);

/// Returns inlines without leading and trailing Space, SoftBreak and LineBreak.
ast::Inlines trim_inline_breaks(ast::Inlines inlines);

}  // namespace vel::docx
