#pragma once
// The renderers behind write_html and write_xhtml: blocks, inlines, table rows and list
// items, all appending to one output string. The output is final as written: spaces between
// attributes and words and soft breaks are plain spaces, and no pass runs over the text
// afterwards.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/anchors.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/depth_guard.hpp"
#include "table/layout.hpp"

namespace vel::html {

// Readers build trees a few hundred levels deep at most (their own limits plus a math
// formula's 200); deeper levels can only come from code and are left out rather than
// trusted to the stack.
inline constexpr int kMaxNesting = 1000;

/// The starts of the identifiers the writer gives notes ("fn1", "fnref1", "footnotes") and
/// numbered code blocks ("cb1", "cb1-1"), and the names of the document's identifiers that
/// the output cannot carry as they are.
struct OwnIdPrefixes {
  std::string notes;
  std::string code;
  // The document's identifiers, for what links name, and the names made for those that hold
  // a character the output cannot carry; both absent when every identifier keeps its own.
  std::optional<ast::DocumentIds> ids;
  std::optional<ast::AnchorNames> names;
};

/// The names written for the document's identifiers, and what the lines of each code block
/// with an identifier are named after it, so that no line takes a name the document holds.
struct CodeLineNames {
  std::unordered_set<std::string_view> written;
  // The names that end in a decimal number (not starting with 0), by what comes before the
  // number: the smallest such number.
  std::unordered_map<std::string_view, std::uint64_t> numbered;
  // What stands between a block's name and its line numbers, by the block's name.
  std::unordered_map<std::string, std::string> separators;
};

/// State shared by the rendering of one document.
struct HtmlRenderContext {
  // The number of each identifier-less code block, in rendering order.
  std::vector<std::uint64_t> code_numbers;
  std::size_t code_cursor = 0;
  // The number of each note; a note not listed (one the note walk never reached) writes
  // nothing.
  std::unordered_map<const ast::Note*, std::size_t> note_numbers;
  // The blocks of the document being written, and the prefix the caller puts before the
  // writer's note identifiers.
  const ast::Blocks* document = nullptr;
  std::string_view id_prefix;
  // What the writer's own identifiers (notes, numbered code blocks) start with, chosen at
  // their first use so that none of them is one the document holds.
  std::optional<OwnIdPrefixes> own_ids;
  // Set while the rendering runs a walk one top-level block ahead of it that gathers the
  // document's identifiers: at their first use the writer's own prefixes are then taken to
  // be the plain ones, and the caller checks the guess once the whole document is written
  // (most documents hold no identifier that the plain prefixes would meet).
  bool guess_own_ids = false;
  bool own_ids_guessed = false;
  // Made at the first code block with an identifier whose lines are written.
  std::optional<CodeLineNames> code_lines;
  bool xhtml = false;
  bool highlighting_off = false;
  int depth = 0;
  // Whether the inline being written stands in a link (one only: a link inside it is
  // written as a span), and the notes met there, whose references follow the link.
  bool in_link = false;
  std::vector<const ast::Note*> notes_after_link;
  // Charged for the output as each block and table row is written (see OutputMark); once
  // it refuses, nothing more is rendered. Every document rendering sets it.
  Budget* budget = nullptr;
  bool stopped() const { return !budget->ok(); }
  OutputMark mark(const std::string& out) const { return OutputMark(*budget, out.size()); }
  void charge(const OutputMark& mark, const std::string& out) { mark.charge(*budget, out.size()); }
};

/// Counts one level of nesting for as long as it lives.
using NestingGuard = DepthGuard<kMaxNesting>;

/// Returns the writer's own identifier prefixes and the names of the document's identifiers,
/// found at the first call (a walk of the document), or guessed then (see guess_own_ids).
const OwnIdPrefixes& own_id_prefixes(HtmlRenderContext& ctx);

/// Returns the writer's own identifier prefixes and the names for a document whose
/// identifiers are ids.
OwnIdPrefixes own_id_prefixes_for(ast::DocumentIds ids, HtmlRenderContext& ctx);

/// Returns text without its trailing decimal number (one that does not start with 0, as the
/// writer's numbers never do), or nothing when it ends in none.
std::optional<std::string_view> before_number(std::string_view text);

/// Returns the start of the writer's note identifiers: the caller's prefix, followed by a
/// word when the document holds an identifier the notes would otherwise take.
std::string_view note_id_prefix(HtmlRenderContext& ctx);

/// Returns the start of the identifiers of numbered code blocks, empty unless the document
/// holds one of them.
std::string_view code_id_prefix(HtmlRenderContext& ctx);

/// Returns names for the identifiers of ids that the output cannot carry as they are, or
/// nothing when every one can.
std::optional<ast::AnchorNames> made_names(const ast::DocumentIds& ids, Budget& budget);

/// Returns the name under which the output carries a document identifier: the identifier,
/// or the name made for it.
std::string_view id_name(HtmlRenderContext& ctx, std::string_view id);

/// Appends an id attribute (after a space) for a document identifier, under its name.
void write_id_attribute(std::string& out, std::string_view id, HtmlRenderContext& ctx);

/// Appends attributes as write_attributes does, the identifier under its name.
void write_attributes(std::string& out, const ast::Attr& attr, HtmlRenderContext& ctx);

/// Appends a link's target, escaped: as written, or "#" and the name of the identifier it
/// names when that name was made.
void write_link_target(std::string& out, std::string_view url, HtmlRenderContext& ctx);

/// Returns what goes between the name of a code block with an identifier and the numbers of
/// its lines (1 to lines) in their identifiers: "-", or another separator when a name the
/// document holds would be met.
std::string_view code_line_separator(HtmlRenderContext& ctx, std::string_view name,
                                     std::size_t lines);

/// Appends the HTML of one block.
void render_blocks(std::string& out, const ast::Block& block, HtmlRenderContext& ctx);

/// Appends the HTML of blocks with a newline between each two.
void render_blocks_joined(std::string& out, const ast::Blocks& blocks, HtmlRenderContext& ctx);

/// Appends the HTML of an inline list.
void render_inlines(std::string& out, std::span<const ast::Inline> inlines,
                    HtmlRenderContext& ctx);

/// Appends one table row of th cells (header_cells) or td cells: the cells that start in its
/// runs, in order.
void render_table_row(std::string& out, std::span<const table::Run> runs, bool header_cells,
                      const std::vector<ast::ColSpec>& colspecs, HtmlRenderContext& ctx);

/// Appends the items of an ordered or bullet list, each as an li element and a newline.
void render_list_items(std::string& out, const std::vector<ast::Blocks>& items,
                       HtmlRenderContext& ctx);

/// Returns whether a list item starts with a task checkbox ("☐" or "☒" and a space).
bool is_task_item(const ast::Blocks& item);

/// Appends n in decimal.
template <class Int>
void append_decimal(std::string& out, Int n) {
  char digits[24];  // the longest 64-bit number, sign included, has 20 characters
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace vel::html
