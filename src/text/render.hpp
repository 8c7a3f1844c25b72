#pragma once
// The renderers behind write_plain. Inlines leave two marker bytes in their text, which the
// block renderers resolve: 0 for a kept space, 1 for a soft break (both become one space).
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/depth_guard.hpp"
#include "core/result.hpp"

namespace vel::text {

inline constexpr char kSpaceMark = '\0';
inline constexpr char kSoftBreakMark = '\x01';

// Readers build trees a few hundred levels deep at most (their own limits plus a math
// formula's 200); deeper levels can only come from code and are left out rather than
// trusted to the stack.
inline constexpr int kMaxNesting = 1000;
using NestingGuard = DepthGuard<kMaxNesting>;

// A grid table renders each cell once for each width it gives it (none to measure it, its
// column's to write it), and a nested grid is given another width for each width its cell
// is given, so that the widths, and the work, grow with every level; below this many
// enclosing grids a table takes the layout it would have without the grid test, which
// renders each cell once.
inline constexpr int kMaxGridNesting = 5;

// The width a rule or table may take when no enclosing grid cell sets one.
inline constexpr std::uint64_t kDefaultWidth = 72;

/// What decides the lines of a grid cell: its blocks, the width it is given, and the state
/// its text reads (the next note's number, whether its first block opens a container,
/// whether the notes are being listed).
struct CellKey {
  const ast::Blocks* blocks = nullptr;
  bool has_width = false;
  std::uint64_t width = 0;
  std::uint64_t note_counter = 0;
  bool first_in_container = false;
  bool in_note = false;
  auto operator<=>(const CellKey&) const = default;
};

/// A grid cell's lines, the notes it gathered and the count of note marks it wrote.
struct CellRender {
  std::vector<std::string> lines;
  std::vector<const ast::Blocks*> notes;
  std::uint64_t marks = 0;
};

/// What every renderer of one document shares.
struct PlainWriter {
  // Set while the cells of a grid table are rendered: the width of the cell.
  bool has_width = false;
  std::uint64_t width = 0;
  // The contents of the notes met so far, listed at the end of the text.
  std::vector<const ast::Blocks*> pending_notes;
  // Notes rendered so far; the next note's mark is note_counter + 1.
  std::uint64_t note_counter = 0;
  // Set while the gathered notes are written: a note met then keeps its mark only.
  bool in_note = false;
  // Set while the first block of a list item, quote or definition is rendered.
  bool first_in_container = false;
  // Set while the content of small capitals is rendered, which the outermost capitalises.
  bool in_small_caps = false;
  // The length of the prefix of the list item whose blocks are being rendered (its indent
  // included): they are rendered behind it where they stand, and only a prefix beyond it
  // sets a block apart from the start of its item.
  std::size_t item_prefix = 0;
  int depth = 0;
  int grid_depth = 0;
  // The cells of the grids nested in the outermost grid being written, by what decides their
  // lines: a grid nested in a cell is written again each time the cell is, and its cells
  // need not be.
  std::map<CellKey, CellRender> cell_renders;
  // Charged for the output as each block and table row is written (see OutputMark); once it
  // refuses, nothing more is written. The entry always sets it.
  Budget* budget = nullptr;
  bool stopped() const { return !budget->ok(); }
};

/// The text of a block, or a piece of one: a list item's blocks are written as pieces of
/// their own, behind their indent where they stand, rather than in a text copied behind it.
struct Chunk {
  std::string text;
  // What stands between it and the chunk before: empty for the separator of the join (the
  // chunk starts a block), else the line ends of the list item or definition it goes on
  // ("\n" in a tight list, "\n\n" between the chunks of one of its blocks).
  std::string_view joint;
};
using Chunks = std::vector<Chunk>;

// ---- document.cpp ----

/// Returns the whole text of a block list, the gathered notes listed after it, its output
/// charged to the budget; fails only when the budget refuses.
Result<std::string, BudgetOverrun> render_plain_document(const ast::Blocks& blocks,
                                                         Budget& budget);

/// Returns text with prefix before every non-empty line (a copy when prefix is empty).
std::string prefix_lines(std::string_view text, std::string_view prefix);

/// Returns text without the k characters after its first n bytes when all of them are
/// spaces; otherwise text unchanged.
std::string strip_first_line_spaces(std::string_view text, std::size_t n, std::size_t k);

/// Returns the number of spaces at the start of text.
std::size_t count_leading_spaces(std::string_view text);

/// Returns whether the first line of text holds something other than white space and only
/// spaces, "+" and "-".
bool starts_with_rule_line(std::string_view text);

/// Returns chunks joined with separator, or with their own joints.
std::string join_chunks(const Chunks& chunks, std::string_view separator);

// ---- blocks.cpp ----

/// Appends the chunks of one block, every non-empty line behind prefix.
void render_plain_block(PlainWriter& w, const ast::Block& block, Chunks& chunks,
                        std::string_view prefix);

/// Renders blocks with the empty prefix into a fresh chunk list, the first with the current
/// first_in_container and the others with it cleared, and returns that list.
Chunks render_container_blocks(PlainWriter& w, const ast::Blocks& blocks);

// ---- tables.cpp ----

using Widths = std::vector<std::size_t>;

/// Returns the widths of a grid table's columns from their specifications (one per column of
/// the table widened to its widest row, as the table layout gives them) and their natural
/// widths: shares of the available width for relative columns, fair shares inside a grid
/// cell, the natural widths otherwise.
Widths grid_column_widths(const PlainWriter& w, const std::vector<ast::ColSpec>& specs,
                          const Widths& natural);

/// Returns a table's text (without caption or indentation); empty when it has no cell.
std::string render_plain_table(PlainWriter& w, const ast::Table& table);

// ---- inlines.cpp ----

/// Appends the plain text of inlines, with marker bytes for spaces and soft breaks.
void render_plain_inlines(PlainWriter& w, std::span<const ast::Inline> inlines,
                          std::string& out);

/// Returns the superscript / subscript counterpart of c, if it has one.
std::optional<char32_t> superscript_char(char32_t c);
std::optional<char32_t> subscript_char(char32_t c);

}  // namespace vel::text
