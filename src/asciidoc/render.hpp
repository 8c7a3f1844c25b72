#pragma once
// The renderers behind write_asciidoc. They append text holding two marker bytes that the
// layout pass resolves at the end: 0 for a space, 1 for a soft break (a line end that keeps
// the line's indentation).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/anchors.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/depth_guard.hpp"

namespace vel::asciidoc {

inline constexpr char kSpaceMark = '\0';
inline constexpr char kSoftBreakMark = '\x01';

// Readers build trees a few hundred levels deep at most (their own limits plus a math
// formula's 200); deeper levels can only come from code and are left out rather than
// trusted to the stack.
inline constexpr int kMaxNesting = 1000;

// What remembering one written anchor name costs: the view, the hash node and its bucket.
inline constexpr std::uint64_t kWrittenAnchorBytes = 64;
using NestingGuard = DepthGuard<kMaxNesting>;

/// What the whole rendering of one document shares: the nesting count and the top-level
/// section headings written so far.
struct WriterState {
  int depth = 0;
  // Levels of the sections still open at the top level, rising from the bottom.
  std::vector<std::int64_t> open_sections;
  // Nothing but anchors written at the top level yet.
  bool at_start = true;
  bool begins_with_heading = false;
  // The number of macro brackets (a link's text, an image's description, a footnote) that
  // the text being rendered stands in.
  int bracketed = 0;
  // Whether the innermost of those brackets are a link's text.
  bool link_text = false;
  // The number of role marks ("[.role]#...#") that the text being rendered stands in, two
  // for one inside a macro's brackets, which takes single marks only.
  int role_depth = 0;
  // The mark that the text being rendered stands between (see EdgeScope), none for a
  // paragraph's line or a macro's brackets.
  std::optional<char32_t> edge;
  // Whether the text being rendered stands in a superscript, a subscript, an emphasised or
  // a strong text.
  bool in_superscript = false;
  bool in_subscript = false;
  bool in_emphasis = false;
  bool in_strong = false;
  // The number of AsciiDoc table cells ("a|") that the text being rendered stands in, and
  // the notes met there, written after the outermost table (see asciidoc_table).
  int asciidoc_cells = 0;
  std::string cell_notes;
  // The inline anchors of the elements in the link text being rendered: the link's text ends
  // at the first "]" before anchors are read, so they go before the link.
  std::string link_anchors;
  // Charged for the output as each block and table row is written (see OutputMark); once it
  // refuses, nothing more is written. The entry always sets it.
  Budget* budget = nullptr;
  // The identifiers the document holds and links name, and the names their anchors carry.
  // The entry always sets them.
  const ast::DocumentIds* ids = nullptr;
  const ast::AnchorNames* names = nullptr;
  // The anchor names written so far: an identifier that elements hold twice is written at
  // its first holder only.
  std::unordered_set<std::string_view> written_anchors;
  // The detached continuations (an empty line, then a "+" line) written so far in the text
  // that Asciidoctor reads the enclosing list items from (see write_attached_blocks).
  std::size_t detached_continuations = 0;
  // The list items and definitions begun so far, and the one that the last detached
  // continuation written attaches to, with the count it made.
  std::size_t items = 0;
  std::size_t detached_item = 0;
  std::size_t detached_item_count = 0;
  // The quotes written so far, by number (see write_block_quote): the length of each one's
  // fences, and how far its closing fence's mark stands from its opening one's.
  struct QuoteFences {
    std::size_t length = 0;
    std::size_t span = 0;
  };
  std::vector<QuoteFences> quotes;
  // The quotes being written around the block being written.
  int open_quotes = 0;
  // Where the text of the innermost quote begins in the text being written: its blocks look
  // back at what it holds from there only.
  std::size_t text_start = 0;
  bool stopped() const { return !budget->ok(); }
  OutputMark mark(const std::string& out) const { return OutputMark(*budget, out.size()); }
  void charge(const OutputMark& mark, const std::string& out) { mark.charge(*budget, out.size()); }
};

/// Where a block stands: the enclosing list depths, whether it is inside a complex table
/// cell, whether a heading there opens a section (only at the top level, divisions
/// included), and whether it is a definition's indented text.
struct BlockContext {
  unsigned bullet_depth = 0;
  unsigned ordered_depth = 0;
  // The definition lists that enclose the block: a term with the marker of an enclosing
  // list's terms would end the definition it stands in.
  unsigned definition_depth = 0;
  bool in_table = false;
  bool top_level = false;
  // Set for a definition's first block when it is written indented, as the item's own text.
  bool definition_text = false;
  // Set for the blocks of a list item or a definition (and of the divisions and figures in
  // them): an empty line would end the item, so blocks there follow each other after a
  // "+" line instead (see block_separator).
  bool attached = false;
  // Set inside an open block ("--"), which ends at the first "--" line, whatever blocks
  // stand between: another open block cannot stand inside it, so the block after a list
  // there is attached by a detached continuation (see write_attached_blocks).
  bool in_open_block = false;
  // The list item or definition (its number in WriterState::items) whose blocks the block
  // stands in, divisions between aside, and whether it is the item's last block.
  std::size_t item = 0;
  bool ends_item = false;
  WriterState* state = nullptr;
};

/// Sets a number of the writer state to 0 for as long as it lives, and restores it after.
template <std::size_t WriterState::*Number>
class Afresh {
 public:
  explicit Afresh(WriterState& state)
      : state_(state), saved_(std::exchange(state.*Number, std::size_t{0})) {}
  Afresh(const Afresh&) = delete;
  Afresh& operator=(const Afresh&) = delete;
  ~Afresh() { state_.*Number = saved_; }

 private:
  WriterState& state_;
  std::size_t saved_;
};

/// Counts detached continuations afresh for the text of a delimited block, which Asciidoctor
/// reads apart from the list items around it, and restores the count after.
using DetachedScope = Afresh<&WriterState::detached_continuations>;

/// Marks a text written apart (a list item's block, a note, a caption), which a quote
/// around it does not hold yet, for as long as it lives: its blocks look back at it alone.
using FreshText = Afresh<&WriterState::text_start>;

/// Returns the context that notes and table captions start from.
inline BlockContext fresh_context(const BlockContext& ctx) {
  BlockContext fresh;
  fresh.in_open_block = ctx.in_open_block;
  fresh.state = ctx.state;
  return fresh;
}

// ---- document.cpp ----

/// Appends a line feed when the last block appended something and the text being written
/// (out from state.text_start on) does not end with an empty line yet.
void blank_line_rule(std::string& out, std::size_t size_before, const WriterState& state);

/// Returns whether the text being written (out from state.text_start on) ends with an empty
/// line.
bool ends_with_empty_line(std::string_view out, const WriterState& state);

/// Returns whether block is an ordered, bullet or definition list.
bool is_list_block(const ast::Block& block);

/// Appends what goes between two blocks where ctx stands: a "+" line where blocks are
/// attached to a list item, else an empty line (out ends with a line feed).
void block_separator(std::string& out, const BlockContext& ctx);

/// Appends blocks, each followed by the blank-line rule (by a "+" line before the next one
/// where they are attached to a list item).
void asciidoc_blocks(std::span<const ast::Block> blocks, std::string& out,
                     const BlockContext& ctx);

/// Appends blocks as asciidoc_blocks does, where they stand, as a text of their own would
/// hold them: the empty lines between them are looked for from where they begin.
void append_blocks_in_place(std::span<const ast::Block> blocks, std::string& out,
                            const BlockContext& ctx);

/// Appends blocks as asciidoc_blocks does where they are not attached to a list item: apart
/// by empty lines.
void write_blocks_apart(std::span<const ast::Block* const> blocks, std::string& out,
                        const BlockContext& ctx);

/// Returns the output text of marked text: each 0 becomes a space, each 1 a line end and
/// the spaces that indent the line it stands in.
std::string layout_asciidoc(std::string_view marked);

// ---- blocks.cpp ----

/// Where the first of the blocks attached to a list item or definition stands: after the
/// item's own text, after the term, or after the "+" line that attached a division holding
/// them.
enum class Attach { AfterItemText, AfterTerm, Continued };

/// Returns whether a block's text ends with a list (a division's, its last block that writes
/// something), to whose last item a block attached after it would go.
bool ends_in_list(const ast::Block* block);

/// Returns whether a block's text starts with a list, whose first item would nest in a list
/// above it.
bool begins_with_list(const ast::Block* block);

/// Returns the line that keeps next apart from the list that before ends with, or nothing: a
/// list after a list would continue it or nest in its last item. apart tells whether an
/// empty line stands between them (a comment line takes one after it too).
std::string_view list_break(const ast::Block& before, const ast::Block& next,
                            const BlockContext& ctx, bool apart);

/// Returns the address of each of blocks, in order.
std::vector<const ast::Block*> block_pointers(std::span<const ast::Block> blocks);

/// Appends the blocks of a list item or definition, each attached so that it stays there (a
/// definition's first paragraph as its indented text): a list that more blocks follow in an
/// open block, the block after an item's last list by a detached continuation where no open
/// block can hold that list, or where the items inside it need one.
void write_attached_blocks(std::span<const ast::Block* const> blocks, Attach first,
                           std::string& out, const BlockContext& ctx);

/// Appends the AsciiDoc of one block, ending with a line feed (or nothing).
void asciidoc_block(const ast::Block& block, std::string& out, const BlockContext& ctx);

/// Returns the fence of a delimited block holding text: c repeated max(4, m + 1) times,
/// m being the longest line made only of c.
std::string delimiter_for(std::string_view text, char c);

// ---- quotes.cpp ----

/// Appends a block quote: its blocks between two fences of "_" longer than any line of them
/// made of "_" alone.
void write_block_quote(const ast::BlockQuote& quote, std::string& out, const BlockContext& ctx);

/// Returns text with each hard line break (" +" and a line feed) as a space: a line that
/// cannot break (a heading, a term, a title) keeps the words apart without showing the "+".
std::string join_hard_breaks(std::string_view text);

/// Returns text on one line: hard line breaks, markers and line feeds become spaces.
std::string one_line(std::string_view text);

/// Puts text on one line in place, as one_line does.
void make_one_line(std::string& text);

/// Returns the text of a paragraph, a list item or a cell without what would show as markup
/// or end it at its ends: hard line breaks and soft breaks at its start, where a "+" is no
/// break and a line end would leave the first line empty, and white space and soft breaks at
/// its end, where an empty line would end a list item. (A hard line break at the end is
/// read as one.)
std::string_view trim_text(std::string_view text);

/// Returns whether text shows nothing once it is on one line: it holds nothing but white
/// space, markers and hard line breaks.
bool shows_nothing(std::string_view text);

/// Appends text whose first line follows lead characters on its output line, with "{empty}"
/// before every later line a paragraph's text would not go on with (a comment, a block
/// delimiter, an attribute line, a preprocessor directive, a title's underline).
void append_paragraph_lines(std::string_view text, std::size_t lead, std::string& out);

/// Returns whether id can stand in an anchor "[[id]]": a letter, "_" or ":" first, then
/// letters, digits, "_", ":", "-" and ".".
bool is_anchor_name(std::string_view id);

/// Returns how anchors take names: an anchor name that inline text keeps as written (in a
/// link's target and an inline anchor, emphasis marks and replacements are read first).
const ast::AnchorRules& anchor_rules();

/// Returns whether id is one that Asciidoctor's page gives its own parts (around the
/// document, its table of contents, its notes).
bool is_page_id(std::string_view id);

/// Returns whether the anchor name may be written, and remembers it: true only the first
/// time (and while the budget takes the entry).
bool claim_anchor(std::string_view name, WriterState& state);

/// Returns the inline anchor "[[name]]" of an inline's identifier, or nothing when it writes
/// none: a linked identifier gets one, any other when it is an anchor name, each the first
/// time only.
std::string inline_anchor(std::string_view id, WriterState& state);

/// Returns the inline anchor "[[name]]" of an identifier that a link names, or nothing: for
/// the elements whose identifiers are written only then (code, images, table parts).
std::string linked_anchor(std::string_view id, WriterState& state);

// ---- tables.cpp ----

/// Appends a table.
void asciidoc_table(const ast::Table& table, std::string& out, const BlockContext& ctx);

/// Returns a column's alignment letter and, with an explicit width, its whole percentage.
std::string asciidoc_column_spec(const ast::ColSpec& spec);

// ---- inlines.cpp ----

/// Appends the rendering of inlines; out's last character takes part in the choice of
/// emphasis marks for the first inline.
void asciidoc_inlines(std::span<const ast::Inline> inlines, std::string& out,
                      WriterState& state);

/// Returns text with every "+" as "{plus}", every run of "`*<>[\]_{|" in a "++"
/// passthrough (inside a macro's brackets, bracketed, every "]" is "&#93;" instead), and a
/// backslash before each "^" or "~" that would open a superscript or subscript pair.
std::string escape_asciidoc_text(std::string_view text, bool bracketed = false);

/// Returns an image as a block image macro, without its line feed.
std::string asciidoc_block_image(const ast::Image& image);

/// Removes text's trailing line feeds, keeping one after a hard line break (" +").
void strip_trailing_newlines(std::string& text);

/// Returns whether c (none for the start or end of a text) is a letter, a digit or one of
/// "$+<=>^|~": the characters next to which emphasis marks must be doubled.
bool is_word_char(std::optional<char32_t> c);

/// Appends the words of text (split at runs of Unicode white space) joined by separator.
void append_joined_words(std::string& out, std::string_view text, char separator);

}  // namespace vel::asciidoc
