#pragma once
// The renderers behind write_latex. Each appends marked text to a buffer its caller owns;
// the reflow pass at the end turns the marker bytes below into spaces, line ends and
// indentation.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/anchors.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/depth_guard.hpp"
#include "core/text_map.hpp"

namespace vel::latex {

// Marker bytes. The same bytes standing in the document's own text act as markers too.
inline constexpr char kSpaceMark = '\0';      // a space
inline constexpr char kSoftBreakMark = '\1';  // a line end plus indentation
inline constexpr char kGroupOpen = '\2';      // a footnote opens: indent its soft breaks
inline constexpr char kGroupClose = '\3';     // the footnote closes

// Readers build trees a few hundred levels deep at most; deeper levels can only come from
// code and are left out rather than trusted to the stack.
inline constexpr int kMaxNesting = 1000;

// LaTeX's own nesting limits: four itemize and four enumerate environments, and six
// list-like environments in all (quote, description and fancyvrb's Verbatim behind
// Shaded count too). Footnotes and table cells do not start the counts afresh.
inline constexpr unsigned kMaxItemizeDepth = 4;
inline constexpr unsigned kMaxEnumerateDepth = 4;
inline constexpr unsigned kMaxListDepth = 6;

/// The texts of notes held back to be written after the text that holds their marks: copies
/// of the notes' blocks, their own notes already turned into marks. Copies, as that text may
/// be a copy itself (a task item's first paragraph), gone by the time they are written.
using DeferredNotes = std::vector<ast::Blocks>;

/// State shared by the rendering of one document.
struct LatexContext {
  // Code with a class goes through the highlighter; the entry always sets this.
  bool highlight = true;
  // Inside a table cell at any depth, where sectioning commands are fatal and "\\" would
  // end the row.
  bool in_cell = false;
  // While a figure or table caption, a description's term, a longtable whose caption or head
  // holds a note, or a table inside a table cell renders: the notes met there. A note cannot
  // stand in the moving argument of \caption, and a term's box, a longtable's head and a
  // tabular lose the text of one, so its text is written after the term or environment.
  DeferredNotes* deferred_notes = nullptr;
  // While a superscript, subscript or picture description renders: the notes met there. Such
  // formatting sets its text in a box, which drops a footnote's text, so the notes follow it.
  std::vector<const ast::Note*>* lifted_notes = nullptr;
  // While text that was written once already renders again (a table's head repeated on later
  // pages, a heading's short title): its notes stand in the first rendering only, where their
  // marks step the counter once.
  bool omit_notes = false;
  // While text renders as another command's argument (a heading's title, a caption, a
  // description term, a link's text), where \VERB and the highlighting macros are fatal.
  bool in_argument = false;
  // While a caption renders: its text is set in a box first, where display math is fatal.
  bool in_caption = false;
  // While a description's term renders: its text is set in a box, where a line break
  // cannot end a line.
  bool in_term = false;
  // The list-like environments open around the text being rendered.
  unsigned list_depth = 0;
  unsigned itemize_depth = 0;
  unsigned enumerate_depth = 0;
  int depth = 0;
  // The identifiers the document holds and the ones its links name, and the label each is
  // written under: an internal link to a held identifier goes to its label. The entry
  // always sets them.
  const ast::DocumentIds* ids = nullptr;
  const ast::AnchorNames* labels = nullptr;
  // The identifiers given a label already: an identifier held twice is labelled at its
  // first holder only, as a label defined twice leaves links at the last one. Owned copies:
  // a holder may stand in a copy the writer made (a note's text), gone once written.
  TextSet labelled;
  // Charged for the output as each block and table row is written (see OutputMark); once it
  // refuses, nothing more is written. The entry always sets it.
  Budget* budget = nullptr;
  bool stopped() const { return !budget->ok(); }
  OutputMark mark(const std::string& out) const { return OutputMark(*budget, out.size()); }
  void charge(const OutputMark& mark, const std::string& out) { mark.charge(*budget, out.size()); }
};

/// Counts one level of nesting for as long as it lives.
using NestingGuard = DepthGuard<kMaxNesting>;

// ---- document.cpp -------------------------------------------------------------------

/// Appends blocks, a blank line between each two; blocks that render empty leave no trace.
void latex_blocks(const ast::Blocks& blocks, unsigned level, LatexContext& ctx,
                  std::string& out);

/// Begins a block at out's end, as latex_blocks does: after an empty line when wrote says a
/// block came before it. Returns out's size before that, for append_block_end.
std::size_t begin_block(std::string& out, bool wrote);

/// Ends a block begun at before (see begin_block): its final line ends dropped, and when that
/// leaves it empty, out cut back to before; else one line end, and wrote set.
void append_block_end(std::string& out, std::size_t before, bool& wrote);

/// Returns whether the last line of text is "\end{Shaded}" or "\end{verbatim}".
bool ends_with_verbatim_env(std::string_view text);

/// Returns whether a line opens or closes a verbatim environment.
bool opens_verbatim_env(std::string_view line);
bool closes_verbatim_env(std::string_view line);

/// Appends the lines of text joined by line ends, each line after two spaces except the
/// first (when keep_first), empty lines and the lines of verbatim environments.
void append_indented_lines(std::string_view text, bool keep_first, std::string& out);

/// Returns text laid out: markers become spaces and line ends, soft breaks are indented.
std::string latex_reflow(std::string_view text);

// ---- blocks.cpp ---------------------------------------------------------------------

/// Appends one block; every block text ends with a line end.
void latex_block(const ast::Block& block, unsigned level, LatexContext& ctx, std::string& out);

/// Returns whether a list item is compact: it starts with a Plain, or it is one non-empty
/// list whose items are all compact.
bool is_compact_blocks(const ast::Blocks& blocks);

/// Appends the text of a caption's blocks, one space apart: the inlines of every block,
/// code as inline code, and no environment.
void latex_caption_blocks(const ast::Blocks& blocks, LatexContext& ctx, std::string& out);

/// Collects the notes met while it lives into notes, where each leaves only its mark,
/// unless notes is null or an enclosing scope (a caption, a table in a cell) already
/// collects them.
class NoteScope {
 public:
  NoteScope(LatexContext& ctx, DeferredNotes* notes);
  NoteScope(const NoteScope&) = delete;
  NoteScope& operator=(const NoteScope&) = delete;
  ~NoteScope() { release(); }
  bool owner() const { return owner_; }
  /// Stops collecting, so that the notes' texts can be written.
  void release();

 private:
  LatexContext& ctx_;
  bool owner_;
};

/// Collects the notes of a caption while it lives, unless an enclosing scope already does,
/// and marks its text as a moving argument.
class CaptionScope {
 public:
  CaptionScope(LatexContext& ctx, DeferredNotes& notes);
  CaptionScope(const CaptionScope&) = delete;
  CaptionScope& operator=(const CaptionScope&) = delete;
  ~CaptionScope();

 private:
  LatexContext& ctx_;
  NoteScope notes_;
  bool was_in_argument_;
  bool was_in_caption_;
};

/// Appends the texts of notes taken from a caption or a tabular, after the environment
/// that held them.
void write_deferred_notes(const DeferredNotes& notes, LatexContext& ctx,
                          std::string& out);

// ---- inlines.cpp --------------------------------------------------------------------

/// Appends an inline list.
void latex_inlines(std::span<const ast::Inline> inlines, LatexContext& ctx, std::string& out);

/// Returns the pieces of inlines between its line breaks, in order, as views of the list; a
/// break that ends the list leaves no empty piece after it.
std::vector<std::span<const ast::Inline>> line_pieces(std::span<const ast::Inline> inlines);

/// Appends a label for an identifier that links can reach from anywhere, even from a
/// moving argument; returns false, writing nothing, when the identifier is empty or was
/// labelled already.
bool append_label(std::string_view identifier, LatexContext& ctx, std::string& out);

/// Returns whether an identifier is still to be labelled, and takes it as labelled; false
/// for an empty one and one labelled already.
bool claim_label(std::string_view identifier, LatexContext& ctx);

/// Returns the label name an identifier is written under.
std::string label_name(std::string_view identifier, const LatexContext& ctx);

/// Appends a note's text as a footnote takes it: group markers around its indented lines.
void append_note_body(const ast::Blocks& blocks, LatexContext& ctx, std::string& out);

/// Returns a copy of a note's blocks with the notes inside turned into marks, charged to the
/// budget; nothing when the budget refuses it.
std::optional<ast::Blocks> copy_note_blocks(const ast::Blocks& blocks, LatexContext& ctx);

/// Appends the text of a note from a copy that copy_note_blocks made, as append_note_body
/// does.
void append_copied_note_body(const ast::Blocks& copy, LatexContext& ctx, std::string& out);

/// Turns every note inside blocks into the raw mark "\footnotemark{}" ("\protect"ed inside
/// captions); the notes' own blocks are dropped.
void replace_nested_notes(ast::Blocks& blocks);

/// Returns whether an inline is an image or a note, or holds one at any depth.
bool has_image_or_note(const ast::Inline& inline_);

// ---- escape.cpp ---------------------------------------------------------------------

/// Returns text without the characters LuaTeX refuses even in verbatim text (C0 controls
/// but tab, line ends and the marker bytes 0 to 3, DEL, U+FFFD); scratch holds the copy
/// when one is needed.
std::string_view printable_text(std::string_view text, std::string& scratch);

/// Appends c escaped for text; returns whether what it wrote is a control word that a
/// following letter or space would run into.
bool escape_latex_char(char32_t c, std::optional<char32_t> next, bool ligatures,
                       std::string& out);

/// Appends text escaped with ligatures on and every control word terminated.
void append_escaped_text(std::string_view text, std::string& out);

/// Returns what append_escaped_text appends to an empty text.
std::string escape_latex_text(std::string_view text);

/// Appends text escaped for the argument of \url and \href.
void append_escaped_url(std::string_view text, std::string& out);

/// Returns an identifier as a label: ASCII letters, digits, "-", ".", ":" and "_" kept,
/// every other character as "ux" and its code point in lower-case hexadecimal.
std::string sanitize_label(std::string_view identifier);

/// How labels take identifiers: one made only of the characters sanitize_label keeps is its
/// own label; any other gets its sanitized form, numbered where that is taken.
extern const ast::AnchorRules kLabelRules;

// ---- tables.cpp ---------------------------------------------------------------------

/// Appends a table as a longtable environment.
void latex_table(const ast::Table& table, LatexContext& ctx, std::string& out);

/// Appends the labels of a table and of its row groups, rows and cells, where its rows are
/// not written (a caption holding a table).
void append_table_labels(const ast::Table& table, LatexContext& ctx, std::string& out);

/// Returns whether blocks hold a note at any depth.
bool blocks_hold_note(const ast::Blocks& blocks);

/// Returns a column width with exactly four decimals, clamped to 0 to 1 (NaN gives 0).
std::string format_width(double width);

}  // namespace vel::latex
