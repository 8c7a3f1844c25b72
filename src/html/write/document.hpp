#pragma once
// The document steps of the HTML writer: note check, code numbering, note numbering, body
// and footnotes section.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"

namespace vel::html {

/// Returns the rendered fragment of blocks; every footnote identifier starts with
/// id_prefix. Cannot fail.
std::string render_document(const ast::Blocks& blocks, std::string_view id_prefix, bool xhtml,
                            bool highlighting_off);

/// Returns the rendered fragment as above, its output charged to the budget as it grows;
/// fails with the overrun once the budget refuses.
Result<std::string, BudgetOverrun> render_document(const ast::Blocks& blocks,
                                                   std::string_view id_prefix, bool xhtml,
                                                   bool highlighting_off, Budget& budget);

/// Returns whether a Note inline stands anywhere in blocks.
bool blocks_have_note(const ast::Blocks& blocks);

/// Returns whether inline is a Note or holds one.
bool inline_has_note(const ast::Inline& inline_);

/// The notes of a document and its code numbers, found in one walk.
struct NoteWalk {
  // Breadth first: the notes of the main text in walk order, then those found in note 1,
  // in note 2, and so on; note i + 1 is numbered i + 1.
  std::vector<const ast::Note*> notes;
  // The numbers of the identifier-less code blocks, as collect_code_numbers gives them.
  std::vector<std::uint64_t> code_numbers;
};

/// Returns the notes and code numbers of blocks; a note's blocks are walked at its
/// reference, one level below it.
NoteWalk walk_notes(const ast::Blocks& blocks);

/// Returns the notes of blocks breadth first, each note body walked from depth 0 like the
/// main text, and empties the lists that lie deeper than kMaxNesting in that walk.
std::vector<const ast::Note*> prune_notes(ast::Blocks& blocks);

/// Returns the numbers of the identifier-less code blocks in rendering order: numbered in
/// walk order with a note's code counted at its reference, listed body first, then the
/// notes breadth first.
std::vector<std::uint64_t> collect_code_numbers(const ast::Blocks& blocks);

}  // namespace vel::html
