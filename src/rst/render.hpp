#pragma once
// The renderers behind write_rst. They append to text buffers in which byte 0 stands for a
// space and byte 1 for a soft break; the layout pass at the end turns both into real spaces
// and line ends.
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
#include "core/text.hpp"

namespace vel::rst {

inline constexpr char kSpaceMarker = '\x00';
inline constexpr char kBreakMarker = '\x01';

// docutils refuses every line longer than this (its default line length limit), and with
// it the whole document.
inline constexpr std::size_t kMaxLineChars = 10000;
// Room left on a line that cannot break (a definition term, a table row) for the
// indentation of the blocks around it.
inline constexpr std::size_t kIndentRoom = 300;

// Readers build trees a few hundred levels deep at most; deeper lists can only come from
// code and are left out rather than trusted to the stack.
inline constexpr int kMaxNesting = 1000;

/// A substitution defined after the body: an image, or the text of a link that a reference
/// cannot hold (rst has no reference whose text is a literal, a role or a picture), whose
/// name is also the name of a target to the link's destination.
struct Substitution {
  std::string name;
  // An image's URI, or for a link the target's value (a URI or a reference to a name).
  std::string url;
  // The target of a link around an image.
  std::optional<std::string> target;
  // An image's description, when it is too long to be the name.
  std::optional<std::string> alt;
  // A link's text, written as inline markup.
  std::optional<std::string> replacement;
};

/// What the inline renderer is inside of: nothing, the content of inline markup, or the
/// text of a link (which rst cannot nest another link or markup into).
enum class MarkupContext : std::uint8_t { None = 0, Markup = 1, LinkText = 2 };

/// The plain text docutils searches for standalone links, from the start of the text being
/// written or its last inline markup on: the first address in it whose scheme docutils does
/// not know leaves every later one in it unlinked.
struct UriRun {
  // Whether such an address was met.
  bool foreign = false;
  // Whether a standalone link ends the run: an escaped space parts it from a word after it.
  bool after_link = false;
  // The text after the last white space, whose addresses are not complete yet.
  std::string tail;
  // Whether tail holds a colon: without one it holds no address.
  bool tail_colon = false;
  // How many inline lists that add to the run are being written: the outermost one starts it.
  int depth = 0;
  // Whether the text being written holds no link: nothing reads the run, which is not kept.
  bool idle = false;

  /// Starts the run afresh, after inline markup or at the start of a text.
  void restart() {
    foreign = false;
    after_link = false;
    tail.clear();
    tail_colon = false;
  }
};

/// The text of a container (a quote, a list item, a definition, a division, a caption)
/// written where it stands, without the indentation it takes: apply_indents adds it once,
/// when the text is done, so that a block nested in blocks is not copied and indented again
/// for every block around it.
struct IndentSpan {
  // Where the container's text begins and ends (the line end after its last line is the
  // container's own).
  std::size_t begin = 0;
  std::size_t end = kOpenSpan;
  // The spaces before each of its lines that shows something; each line also loses one
  // carriage return before its line end, as the text's lines lose it when they are split.
  std::size_t indent = 0;
  // Set for a list item written after its marker: its first line is the marker's, which is
  // not indented, and whose soft breaks go on under the item's text.
  bool hangs = false;
  // Whether a line of its text shows nothing once indented (worked out when a tight list
  // item asks, then kept; -1 until then): its first line, and the others.
  std::int8_t blank_first = -1;
  std::int8_t blank_rest = -1;
  // The index past the spans nested in this one, which follow it in the order they begin.
  std::size_t after = 0;

  static constexpr std::size_t kOpenSpan = static_cast<std::size_t>(-1);
};

/// State shared by the rendering of one document.
struct RstState {
  std::vector<Substitution> substitutions;
  // The first substitution of each name, by its position in substitutions.
  std::unordered_map<std::string, std::size_t> substitution_index;
  std::vector<std::string> notes;
  std::vector<ast::Blocks> pending_notes;
  std::uint64_t note_count = 0;
  std::uint64_t image_count = 0;
  // The number of names made for links' substitutions.
  std::uint64_t link_count = 0;
  bool in_notes = false;
  // Set while a link's text is written as a substitution, or an image's description: the
  // markup it holds is written, but links in it are their text and note references wait.
  bool in_link = false;
  bool nested = false;
  MarkupContext markup_context = MarkupContext::None;
  // Section underline characters in the order first used, and the position (from 1) of
  // the last title's character: a title may go at most one level deeper than the last.
  std::string title_chars;
  std::size_t title_depth = 0;
  int depth = 0;
  // The identifiers the document holds and links name, and the target names they are
  // written under; both set by the entry.
  const ast::DocumentIds* ids = nullptr;
  const ast::AnchorNames* anchors = nullptr;
  // Identifiers of inlines (and of parts of tables) met while a block is written, whose
  // targets go before that block: rst has no inline target of a chosen name.
  std::vector<std::string> pending_targets;
  // Identifiers given a target, written or pending: a second target of one name is
  // refused, and each identifier is held once however many elements repeat it.
  std::unordered_set<std::string> targeted;
  // Set while a caption is written: a caption holds a paragraph alone (or one line), so
  // the targets asked for in it go before the figure or table instead.
  bool keep_targets_pending = false;
  // The names docutils holds in the namespace of targets (folded as it folds them) that a
  // name made here must not meet beside the identifiers' target names (which their table
  // holds): the names of links' substitutions and of terms' inline targets.
  std::unordered_set<std::string> names;
  // Targets that lead to another name (a term's identifiers, to the term's inline target),
  // written after the body, where they are nobody's neighbour.
  std::vector<std::string> trailing_targets;
  // Note references met inside markup or link text, which cannot hold them: written after
  // the markup that holds them.
  std::string held_note_refs;
  UriRun uri_run;
  // The containers written so far whose indentation waits for apply_indents, in the order
  // they begin: those of the text being written, after those of the texts it stands in.
  std::vector<IndentSpan> indents;
  // The first of indents that belongs to the text being written: a table cell, a caption or
  // a note is written in a text of its own, while the text around it is not done.
  std::size_t indents_from = 0;
  // Where the text of the innermost container (or the text apart) begins in the text being
  // written: a block sequence looks back at what its container holds from there.
  std::size_t text_start = 0;
  // Charged for the output as each block and table row is written (see OutputMark), and for
  // the empty cell texts that pad table rows; once it refuses, nothing more is written. The
  // entry always sets it.
  Budget* budget = nullptr;
  bool stopped() const { return !budget->ok(); }
  OutputMark mark(const std::string& out) const { return OutputMark(*budget, out.size()); }
  void charge(const OutputMark& mark, const std::string& out) { mark.charge(*budget, out.size()); }
};

/// Counts one level of nesting for as long as it lives.
using NestingGuard = DepthGuard<kMaxNesting>;

// ---- Document and layout (document.cpp) -------------------------------------------------

/// Appends a block list that stands inside another block, with nested set.
void rst_blocks(const ast::Blocks& blocks, std::string& out, RstState& state);

/// Begins the text of a container at out's end; returns its index in state.indents.
std::size_t open_indent(std::size_t begin, std::size_t indent, bool hangs, RstState& state);

/// Ends the text of the container at index where out ends, or forgets the container when
/// its text is empty.
void close_indent(std::size_t index, const std::string& out, RstState& state);

/// Appends lead and the text of blocks that stand indented by three spaces in a container (a
/// quote, a definition, a division, a caption), without white space at its end, then a line
/// feed (and with blank_after an empty line): written where it stands, its indentation left
/// to apply_indents. Returns whether the blocks wrote more than white space.
bool rst_indented_blocks(const ast::Blocks& blocks, std::string_view lead, bool blank_after,
                         std::string& out, RstState& state);

/// Cuts the white space off the end of out after begin, as trimming the text with the
/// containers' indentation applied would (a soft break that a list item's first line ends
/// with becomes a line end and spaces there).
void trim_text_end(std::string& out, std::size_t begin, RstState& state);

/// Cuts out back to size, with the containers begun there.
void truncate_text(std::string& out, std::size_t size, RstState& state);

/// Replaces the length bytes of out at pos with text, moving the containers after them.
void replace_text(std::string& out, std::size_t pos, std::size_t length, std::string_view text,
                  RstState& state);

/// Returns whether the lines of out between from and to (the first left out), some of them in
/// containers nested from index first_span on, hold one that shows nothing: as
/// text.find("\n\n") would tell of the text with those containers' indentation applied.
bool holds_blank_line(std::string_view out, std::size_t first_span, std::size_t from,
                      std::size_t to, RstState& state);

/// Turns text into what it is with the indentation of the containers begun in it (those from
/// indents_from on) applied, and forgets them; the growth is charged as it is made.
void apply_indents(std::string& text, RstState& state);

/// Marks the text of a table cell, a caption or a note, written apart from the text around
/// it, for as long as it lives: the containers begun meanwhile are that text's.
class ApartText {
 public:
  explicit ApartText(RstState& state)
      : state_(state), saved_from_(state.indents_from), saved_start_(state.text_start) {
    state.indents_from = state.indents.size();
    state.text_start = 0;
  }
  ApartText(const ApartText&) = delete;
  ApartText& operator=(const ApartText&) = delete;
  ~ApartText() {
    state_.indents_from = saved_from_;
    state_.text_start = saved_start_;
  }

 private:
  RstState& state_;
  std::size_t saved_from_;
  std::size_t saved_start_;
};

/// Appends each line of text (trailing white space removed first) indented by prefix, an
/// empty line as a bare line feed.
void append_indented_lines(std::string_view text, std::string_view prefix, std::string& out);

/// Returns the columns of the widest line of text, counted as docutils counts them
/// (column_width).
std::size_t text_width(std::string_view text, CombiningColumn combining);

/// Returns text without white space and marker bytes at both ends.
std::string_view trim_markers_and_space(std::string_view text);
/// Returns text without marker bytes at both ends.
std::string_view trim_markers(std::string_view text);
/// Returns text without white space and marker bytes at its end.
std::string_view trim_end_markers_and_space(std::string_view text);

/// Returns the text with markers and line feeds as spaces: for texts that must stay on one
/// line (titles, terms, names, simple cells, option values).
std::string one_line(std::string_view text);

/// Turns the soft breaks of text into line ends followed by indent spaces.
std::string break_soft_lines(std::string_view text, std::size_t indent);

/// Returns whether a link names an identifier the document holds, and which.
std::optional<std::string_view> held_link_id(std::string_view url, const RstState& state);

/// Returns whether an element's identifier needs a target: some link names it and none was
/// written for it yet.
bool needs_target(std::string_view id, const RstState& state);

/// Asks for a target of id, written before the block being written, when it needs one.
void ask_target(std::string_view id, RstState& state);

/// Returns a name as docutils compares names: lower-cased as Python lowers a whole text, runs
/// of white space as one space, none at either end.
std::string fold_name(std::string_view name);

/// Returns text with each run of white space (as Python splits words) as one space and none
/// at either end: a name's words as docutils joins them.
std::string join_white_space(std::string_view text);

/// Takes name in the namespace of targets when docutils holds no name that folds as it does;
/// returns whether it was free.
bool take_name(std::string_view name, RstState& state);

/// Gives a taken name back (a rendering that is forgotten).
void release_name(std::string_view name, RstState& state);

/// Appends the target line of an identifier (under its target name) without its line end,
/// and remembers it as written.
void append_target(std::string_view id, std::string& out, RstState& state);

/// Returns an identifier's target name as a reference or target writes it: a colon or "@"
/// escaped, where docutils would read a URI or an address.
std::string escaped_target_name(std::string_view id, const RstState& state);

/// Where join_pieces may cut: between any two characters of a literal; anywhere but inside a
/// backslash escape; also not before white space (which would indent the line after the
/// cut); or also not next to a "*", "_", "`" or "|" that is not escaped, which docutils could
/// read as markup once a line end stands beside it.
enum class PieceCut : std::uint8_t { Literal, Anywhere, BetweenEscapes, OutsideMarkup };

/// Returns text cut into pieces of about piece bytes joined by separator, each cut where
/// cut allows (a piece grows until it may).
std::string join_pieces(std::string_view text, std::size_t piece, std::string_view separator,
                        PieceCut cut);

/// The length of the pieces a long URI or word is cut into.
inline constexpr std::size_t kPieceBytes = 1000;

/// Appends a URI to a directive's line, continued on lines indented by indent spaces when
/// the line would pass the line length limit (docutils joins them, dropping the white
/// space).
void append_directive_uri(std::string_view uri, std::size_t line_chars, std::size_t indent,
                          std::string& out);

/// Appends an option's text after its name, continued on lines indented past the name where
/// the line would pass the line length limit.
void append_option_text(std::string_view text, std::string& out);

/// Runs the layout pass: markers become spaces and line ends with the line's indent.
void layout_rst(std::string_view text, std::string& out);

// ---- Blocks (blocks.cpp) ---------------------------------------------------------------

/// Appends one block.
void rst_block(const ast::Block& block, std::string& out, RstState& state);

/// Returns whether a paragraph's inlines are display math alone, written as a math
/// directive.
bool is_display_math(const ast::Inlines& inlines);

/// Returns text with a backslash before a start docutils would read as another block (a
/// bullet, an enumerator, a comment, a field, a transition, a quote's indent).
std::string escape_block_start(std::string text);

/// Returns a paragraph's text with its last colon escaped when it ends in "::", which
/// docutils would read as the marker of a literal block.
std::string escape_literal_marker(std::string text);

// ---- Tables (tables.cpp) ----------------------------------------------------------------

/// Appends a table: a table directive when captioned, else a simple or a grid table.
void rst_table(const ast::Table& table, std::string& out, RstState& state);

// ---- Inlines (inlines.cpp) -------------------------------------------------------------

/// Appends the text of an inline list.
void rst_inlines(std::span<const ast::Inline> inlines, std::string& out, RstState& state);

/// What a rendering has registered so far: notes, images, targets asked for and note
/// references held.
struct RegistryMark {
  std::size_t substitutions;
  std::size_t pending_notes;
  std::uint64_t note_count;
  std::uint64_t image_count;
  std::uint64_t link_count;
  std::size_t pending_targets;
  std::size_t held_note_refs;
};

/// Returns the registry's mark now.
RegistryMark mark_registry(const RstState& state);

/// Forgets what was registered since mark, as if the rendering since never happened.
void restore_registry(RstState& state, const RegistryMark& mark);

/// Appends a caption's blocks, the targets asked for in them left for the block around it.
void rst_caption_blocks(const ast::Blocks& blocks, std::string& out, RstState& state);

/// Returns a picture's description as HTML gives it, plain text on one line, which an
/// image's ":alt:" option takes as written.
std::string picture_description(const ast::Inlines& description);

/// Returns the escaped text of a Str.
std::string escape_rst_text(std::string_view text);

/// Returns the escaped text inside the literal role.
std::string escape_literal_role(std::string_view text);

/// Returns a URI as a directive argument or embedded target keeps it: backslashes doubled,
/// spaces escaped.
std::string escape_uri(std::string_view uri);

}  // namespace vel::rst
