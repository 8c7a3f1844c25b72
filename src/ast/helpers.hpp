#pragma once
// Constructors of whole documents and the text helpers every reader and writer shares.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"
#include "core/budget.hpp"

namespace vel::ast {

/// Returns a document of api version 1.23.1 with no metadata, holding blocks.
Pandoc document_from_blocks(Blocks blocks);

/// Returns a document of api version 1.23.1 with no metadata and no blocks.
Pandoc empty_document();

/// Returns the target of every Image under blocks, duplicates kept (the package readers look
/// each one up in their archive). Walks with explicit stacks, so any depth is safe.
std::vector<const std::string*> collect_image_targets(const Blocks& blocks);

/// Returns the number text of list item n in style, without a delimiter: decimal for the
/// default, example and decimal styles, roman numerals, or one letter (n < 1 gives "a").
std::string list_marker_number(ListNumberStyle style, std::int64_t n);

/// Returns the number of item index (from 0) of a list starting at start, saturating at the
/// largest 64-bit integer.
std::int64_t list_item_number(std::int64_t start, std::size_t index);

/// Returns the marker of item index (from 0) of an ordered list: its number text with the
/// delimiter, "3." for the default and period delimiters, "b)" and "(iv)" for the others.
std::string ordered_list_marker(const ListAttributes& attributes, std::size_t index);

/// Returns the word for a cell alignment in HTML and WordprocessingML ("left", "right",
/// "center"), or "" for AlignDefault.
std::string_view alignment_keyword(Alignment alignment);

/// Returns n in roman numerals, lower case unless upper; "" when n < 1, "?" when n >= 4000.
std::string roman_numeral(std::int64_t n, bool upper);

/// Appends text split into Str, Space and SoftBreak inlines to out. Only tab, line feed,
/// carriage return and space separate words; a separator run holding a line feed is a
/// SoftBreak, any other a Space.
void text_to_inlines(std::string_view text, Inlines& out);

/// Appends text_to_inlines of text to out after charging the nodes and text to the budget's
/// document tree; returns false and appends nothing when the budget refuses them.
bool text_to_inlines(std::string_view text, Inlines& out, Budget& budget);

/// Appends the plain text of inlines to out: texts of Str, Code and Math, one space for each
/// Space, SoftBreak and LineBreak, the text of nested inlines, nothing of RawInline or Note.
void stringify_inlines(const Inlines& inlines, std::string& out);

/// Returns what stringify_inlines appends to an empty text.
std::string inlines_to_string(const Inlines& inlines);

/// Returns a copy of inlines without the notes they hold at any depth.
Inlines without_notes(const Inlines& inlines);

/// Appends the characters of text that identifiers are built from, lower-cased with the full
/// mapping: alphanumerics, white space, "-", "_" and "."; every other character is dropped.
void push_slug_chars(std::string_view text, std::string& out);

/// Returns what push_slug_chars appends to an empty text.
std::string slug_chars(std::string_view text);

/// Returns the words of text, split at runs of Unicode White_Space, joined with "-".
std::string join_words_with_hyphens(std::string_view text);

/// Returns join_words_with_hyphens(slug_chars(text)), in one pass over text.
std::string hyphenated_slug(std::string_view text);

/// Returns the identifier of a header whose plain text is text: its slug characters
/// (push_slug_chars), words joined with "-" at runs of white space, from the first letter on;
/// "section" when nothing is left.
std::string slugify(std::string_view text);

/// Returns the inlines of a Plain or Para block; null for any other block.
const Inlines* paragraph_inlines(const Block& block);

/// Returns the segments of inlines between its top-level LineBreak inlines, in order and
/// without the breaks: n breaks give n + 1 segments, empty ones included.
std::vector<Inlines> split_at_line_breaks(const Inlines& inlines);

/// Calls visit with every row of table in reading order: the head rows, each body's head
/// and body rows, then the foot rows.
template <class Visit>
void for_each_table_row(const Table& table, Visit&& visit) {
  for (const Row& row : table.head.rows) visit(row);
  for (const TableBody& body : table.bodies) {
    for (const Row& row : body.head) visit(row);
    for (const Row& row : body.body) visit(row);
  }
  for (const Row& row : table.foot.rows) visit(row);
}

/// Returns the rows of table in reading order (for_each_table_row), for the writers that
/// index them or look back and ahead.
std::vector<const Row*> table_rows(const Table& table);

}  // namespace vel::ast
