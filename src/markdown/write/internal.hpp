#pragma once
// The state and the functions the parts of the Markdown writer share.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/anchors.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/depth_guard.hpp"
#include "core/unicode.hpp"
#include "markdown/write/writer.hpp"

namespace vel::markdown {

// A grid table renders its cells twice, so each grid table nested in a grid cell doubles
// the work; deeper than this a table is written as HTML, which renders once.
inline constexpr int kMaxGridNesting = 5;

// Every Markdown table form writes each column on each row, whether the row has a cell
// there or not: a tree of many columns and many rows, each short, would ask for output of
// their product. Past this many row-column places a table is written as HTML, which writes
// only the cells it has.
inline constexpr std::uint64_t kMaxTablePlaces = std::uint64_t{1} << 24;

// Trees come from readers that stop a few hundred levels down (their own limits plus a math
// formula's); anything deeper can only come from code and is left out rather than trusted
// to the stack.
inline constexpr int kMaxWriteNesting = 1000;

/// The marks other than emphasis and strong written between delimiters of their own, which a
/// reader closes at the next delimiter of their kind.
enum class DelimitedMark : std::uint8_t { Strikeout, Superscript, Subscript };
inline constexpr std::size_t kDelimitedMarks = 3;

/// The working lists of the settling of emphasis (emphasis.cpp).
struct EmphasisScratch;
struct EmphasisScratchDeleter {
  void operator()(EmphasisScratch* scratch) const;
};

/// The state of one run of the writer.
struct MarkdownWriter {
  std::optional<std::size_t> wrap;  // present: paragraphs are wrapped at this width
  std::vector<std::string> rendered_notes;
  // The notes met so far, in numbering order; the tree is borrowed for the whole run.
  std::vector<const ast::Blocks*> notes;
  // Task items are written from copies without their check box; the copies live as long as
  // the run, since the notes found in them are borrowed until the notes are written.
  std::vector<std::unique_ptr<const ast::Blocks>> item_copies;
  std::uint64_t note_count = 0;
  // The tables and figures written as HTML so far whose HTML holds notes (see write_html_table).
  std::uint64_t html_note_blocks = 0;
  std::size_t columns = kDefaultColumns;
  char bullet_char = '-';
  bool emph_alternate = false;
  // One-shot: the next block written is the first of a list item whose bullet is
  // item_bullet (0 for an ordered item).
  bool item_start = false;
  char item_bullet = 0;
  bool inline_nested = false;
  // Whether a tilde of text was written unescaped in the block's inline text so far (gfm):
  // a strikeout pairs any two single tildes of a paragraph, so only one stays unescaped.
  bool text_tilde_written = false;
  // Set while a text is written that goes on the paragraph of the text before it (a line
  // block's later lines, a definition joined to its term): its tildes pair with those before.
  bool text_continues = false;
  // How many marks of each kind have their delimiters open around the inlines being written.
  std::array<int, kDelimitedMarks> open_marks{};
  // Set while the content of a superscript or subscript of the extended flavour is written:
  // those hold no plain space, so a space there is written escaped.
  bool escape_spaces = false;
  // One-shot: 1 first block of a definition (Markdown), 2 first block of a div (Markdown) or
  // of a term's first definition (other flavours), 3 first block of a term's later definition
  // (other flavours).
  std::uint8_t first_in = 0;
  // One-shot: the next block is the first of a note written as "[^n]: ".
  bool note_start = false;
  MarkdownWriteFlavour flavour = MarkdownWriteFlavour::CommonMark;
  int depth = 0;
  // Grid tables being written around the current block.
  int grid_depth = 0;
  // Charged for the output as each block and table row is written (see OutputMark); once it
  // refuses, nothing more is written. Every run sets it.
  Budget* budget = nullptr;
  // The blocks of the run, borrowed for all of it; every run sets it.
  const ast::Blocks* blocks = nullptr;
  // The identifiers of the document the blocks belong to, when the caller gives them (a
  // notebook's cells are written one by one); else collected from the blocks the first time
  // linked() is asked, since only a few documents ever ask.
  const ast::DocumentIds* given_ids = nullptr;
  std::optional<ast::DocumentIds> own_ids;
  // Made the first time a list of inlines holds emphasis, and reused for every later one.
  std::unique_ptr<EmphasisScratch, EmphasisScratchDeleter> emphasis_scratch;

  bool is(MarkdownWriteFlavour f) const { return flavour == f; }
  bool stopped() const { return !budget->ok(); }
  OutputMark mark(const std::string& out) const { return OutputMark(*budget, out.size()); }
  void charge(const OutputMark& mark, const std::string& out) { mark.charge(*budget, out.size()); }
  bool extended() const { return flavour == MarkdownWriteFlavour::Markdown; }
  /// Returns whether an element holds id and an internal link of the document names it.
  bool linked(std::string_view id) {
    if (given_ids == nullptr && !own_ids) own_ids.emplace(*blocks, *budget);
    return (given_ids != nullptr ? *given_ids : *own_ids).linked(id);
  }
};

/// Counts one level of nesting for as long as it lives.
class WriteDepth : public DepthGuard<kMaxWriteNesting> {
 public:
  explicit WriteDepth(MarkdownWriter& w) : DepthGuard(w.depth) {}
};

/// What the caller tells write_block about the block's place.
struct BlockContext {
  bool after_container = false;  // the previous block is a quote or a list
  bool item_start = false;       // first block of a list item
  char item_bullet = 0;          // that item's bullet, 0 for an ordered item
  bool prefixed_first = false;   // first block of a list written with a non-empty prefix
  std::uint8_t first_in = 0;
  // Blocks that would merge with what stands before them when read back.
  bool after_tight_block = false;  // a block of a tight item follows another one
  bool after_tight_text = false;   // ... and that one is a Plain or a Para
  bool after_indented_code = false;
  bool note_start = false;
};

// ---- Driver (document.cpp) --------------------------------------------------------------

/// Appends one line: the prefix, the line and a line end, or for an empty line the prefix
/// without its trailing white space and a line end.
void push_prefixed_line(std::string& out, std::string_view prefix, std::string_view line);

/// Appends a blank line: the prefix without its trailing white space and a line end.
void push_blank_line(std::string& out, std::string_view prefix);

/// Appends text line by line with the prefix, each line wrapped at the width when given.
void write_wrapped_text(std::string& out, std::string_view prefix, std::string_view text,
                        std::optional<std::size_t> wrap);

/// Returns the lines of a line whose breakable spaces are byte 0, filled greedily to width
/// characters without ever splitting a word.
std::vector<std::string> wrap_words(std::string_view line, std::size_t width);

// ---- Blocks (blocks.cpp) ------------------------------------------------------------------

/// Appends a block list, blocks separated by blank lines.
void write_blocks(MarkdownWriter& w, std::string& out, const ast::Blocks& blocks,
                  std::string_view prefix);

/// Appends one block; every line it writes ends in a line end.
void write_block(MarkdownWriter& w, std::string& out, const ast::Block& block,
                 std::string_view prefix, const BlockContext& context);

/// Appends a table in the form the flavour gives it.
void write_table(MarkdownWriter& w, std::string& out, const ast::Block& block,
                 std::string_view prefix, const BlockContext& context);

/// Appends a table or figure block as the HTML writer renders it, line by line.
void write_html_table(MarkdownWriter& w, std::string& out, const ast::Block& block,
                      std::string_view prefix);

// ---- Inlines (inlines.cpp) ----------------------------------------------------------------

/// Returns inlines rendered in the writer's flavour; notes met are numbered and collected.
std::string write_inlines(MarkdownWriter& w, std::span<const ast::Inline> inlines);

/// Returns inlines rendered with inline_nested set (restored after).
std::string write_nested_inlines(MarkdownWriter& w, const ast::Inlines& inlines);

/// Returns a citation as the extended flavour writes it inside brackets.
std::string citation_text(MarkdownWriter& w, const ast::Citation& citation);

/// Returns citation_text of each citation, in order.
std::vector<std::string> format_citations(MarkdownWriter& w,
                                          const std::vector<ast::Citation>& citations);

// ---- Emphasis (emphasis.cpp) --------------------------------------------------------------

/// A delimiter run of an emphasis or a strong as the inline writer first writes it, in the
/// form the tree gives it: "*" or "_" for an emphasis, "**" for a strong.
struct EmphasisRun {
  std::size_t start = 0;  // where it stands in the written text
  bool strong = false;
  bool opens = false;
};

/// Written text whose characters must stay as they are (raw HTML, a citation).
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// A delimiter of another mark written into a list's text: one that a reader pairs as it
/// pairs emphasis (strikeout, superscript and subscript, quotes of the extended flavour), or
/// one that pairs with nothing there (math).
struct MarkDelimiter {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool opens = false;
  bool closes = false;
};

/// What the settling of a list's emphasis keeps as it is, in text order.
struct KeptText {
  std::span<const TextRange> fixed;           // never rewritten (raw HTML, citations)
  std::span<const MarkDelimiter> delimiters;  // what stands beside them stays too
};

/// Returns a list's written text with its emphasis runs (in text order) settled so that
/// CommonMark readers give each text the marks it has.
std::string settle_emphasis(MarkdownWriter& w, std::string text,
                            std::span<const EmphasisRun> runs, const KeptText& kept);

// ---- Text utilities (text.cpp) -----------------------------------------------------------

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

/// An empty HTML comment: it shows nothing and stays as written, so it keeps what stands on
/// its two sides apart for a reader.
inline constexpr std::string_view kComment = "<!-- -->";

inline bool is_ascii_punctuation(char32_t c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

/// Returns whether c is white space as a CommonMark reader sees it beside a delimiter (U+0000
/// is the writer's own breakable space, and the vertical tab is white space to some readers).
inline bool is_flank_space(char32_t c) {
  if (c < 0x80) return c == 0 || c == ' ' || (c >= '\t' && c <= '\r');
  return unicode::general_category(c) == unicode::GeneralCategory::Zs;
}

/// Returns whether c is punctuation beside a delimiter as every CommonMark reader counts it
/// (ASCII punctuation and the P categories), or with_symbols, as newer readers count it (the
/// Markdown reader here among them), the S categories too.
inline bool is_punctuation(char32_t c, bool with_symbols) {
  if (c < 0x80) return is_ascii_punctuation(c);
  const auto category = unicode::general_category(c);
  const auto last = with_symbols ? unicode::GeneralCategory::So : unicode::GeneralCategory::Po;
  return category >= unicode::GeneralCategory::Pc && category <= last;
}

/// Rendered content split into the white space at its two ends and the text between them,
/// which a delimiter must touch. A hard break written as a backslash and a line end counts as
/// white space, and so does a space escaped inside a superscript or subscript; a backslash
/// left at the end of the text that would escape the closing delimiter is to be doubled (it
/// then reads as the same backslash).
struct Edges {
  std::string_view lead;
  std::string_view core;
  std::string_view trail;
  bool double_last_backslash = false;
};

/// Returns the edges of rendered content.
Edges split_edges(std::string_view text);

/// Returns whether text[pos - 1] is an underscore that no backslash escapes (text writes one
/// so only between two letters, where it neither opens nor closes).
bool plain_underscore_before(std::string_view text, std::size_t pos);

/// Appends c as a numeric character reference: it reads as the same character, and its "&"
/// and ";" count as punctuation beside a delimiter.
inline void append_character_reference(std::string& out, char32_t c) {
  out += "&#";
  out += std::to_string(static_cast<std::uint32_t>(c));
  out += ';';
}


/// Returns the extended flavour's brace attribute block, or nothing for an empty Attr.
std::optional<std::string> attribute_block(const ast::Attr& attr);

/// Returns whether the extended flavour's reader reads attribute_block(attr) back as attr
/// after a bracketed span's text: it takes that block from the text the inline parser leaves,
/// so nothing in it may read as inline syntax or typographic punctuation.
bool bracketed_attributes_read_back(const ast::Attr& attr);

/// Returns the raw opening span tag that the extended flavour's reader reads back as attr
/// (values unescaped, as it reads them), or nothing when no tag would.
std::optional<std::string> raw_span_tag(const ast::Attr& attr);

/// Returns the attributes as HTML attribute text, each after a space ("" for an empty Attr).
std::string html_attributes(const ast::Attr& attr);

/// Returns text with "&", the double quote and "<" as entities.
std::string escape_attribute_value(std::string_view text);

/// Returns a link destination, escaped and put in pointy brackets when it needs them.
std::string link_destination(std::string_view url);

/// Returns whether writing c (".", ":" or "@") after `written` could make GitHub's extended
/// autolinks take it for part of a link.
bool could_autolink(std::string_view written, char32_t c);

/// Returns the length of the longest run of backticks in text.
std::size_t longest_backtick_run(std::string_view text);

/// Returns the length of the longest line that holds only backticks once spaces and tabs
/// around it are trimmed, or nothing when there is none.
std::optional<std::size_t> longest_fence_line(std::string_view text);

/// Appends document text, with U+0000 (which the writer would take for its breakable space)
/// as U+FFFD.
void append_document_text(std::string& out, std::string_view text);

/// Removes every line end at the end of text.
void trim_line_ends(std::string& text);

/// Returns whether text[begin, end) ends in a backslash that no other backslash escapes.
bool ends_in_lone_backslash(std::string_view text, std::size_t begin, std::size_t end);

/// Removes the hard breaks at the end of a paragraph's rendered text and the white space
/// around them: there they break no line, and a reader would show the backslash of one.
void drop_trailing_breaks(std::string& text);

/// Removes the backslash of every hard break written as a backslash before a line end, so that
/// the line end stands alone.
void drop_break_backslashes(std::string& text);

/// Removes the spaces and soft breaks at the start of a paragraph's or header's rendered
/// text: they show nothing there, four spaces would make the line code, and a line end would
/// leave a header's first line empty.
void drop_leading_white_space(std::string& text);

}  // namespace vel::markdown
