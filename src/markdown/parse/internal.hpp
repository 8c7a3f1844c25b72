#pragma once
// Shared between the parser's phases: the per-parse state, the arena operations and the
// character classes. Nothing here outlives one call of parse_markdown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/check.hpp"
#include "core/utf8.hpp"
#include "core/budget.hpp"
#include "markdown/parse/parse.hpp"

namespace vel::markdown::parse::detail {

// Link labels longer than this are not labels; it also bounds the work of every label lookup.
inline constexpr std::size_t kMaxLabelLength = 999;

/// Where one source line of an inline container's content starts: the byte offset in the
/// content, the line number and the character column of that byte.
struct Segment {
  std::uint32_t offset;
  std::uint32_t line;
  std::uint32_t column;
};

struct SegmentRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

struct Reference {
  std::string_view url;    // in the tree's text store
  std::string_view title;
};

/// Everything one parse owns between its phases.
struct ParseState {
  explicit ParseState(const Options& o) : options(o) {}

  const Options& options;
  Tree tree;
  // Inline containers (paragraphs, headings, table cells) in document order, with the
  // segments of their raw content (kept in the node's literal until the inline phase).
  std::vector<NodeId> inline_containers;
  std::vector<Segment> segments;
  // Per block node, the range of its segments (empty when it has none).
  std::vector<SegmentRange> segment_ranges;
  std::unordered_map<std::string, Reference> references;
  std::uint32_t inline_note_count = 0;
  // Charged for the empty cells that pad short table rows to their header's width.
  Budget* budget = nullptr;
};

// --- Arena ---------------------------------------------------------------------------------

/// Appends a new node of the given kind to the arena, unlinked. Inline: it runs for every node.
inline NodeId new_node(Tree& tree, NodeKind kind) {
  const auto id = static_cast<NodeId>(tree.nodes.size());
  VEL_CHECK(id != kNoNode);
  tree.nodes.emplace_back().kind = kind;
  return id;
}
/// Returns the side-table entry of a node for writing, giving it one first. The reference
/// lasts until the next entry is made.
NodeExtra& extra_of(Tree& tree, NodeId id);
/// Returns the texts of a node for writing, giving it an entry in the side table first.
inline NodeTexts& texts_of(Tree& tree, NodeId id) { return extra_of(tree, id).texts; }
/// Returns the depth of a child of a node at `depth`, saturating.
inline std::uint16_t child_depth(std::uint16_t depth) {
  return depth == 0xFFFF ? depth : static_cast<std::uint16_t>(depth + 1);
}
/// Links child as the last child of parent (setting its depth, not its descendants').
void append_child(Tree& tree, NodeId parent, NodeId child);
/// Links node directly after sibling, under sibling's parent (setting its depth).
void insert_after(Tree& tree, NodeId sibling, NodeId node);
/// Unlinks a node from its parent and siblings; the node stays in the arena, unreachable.
void unlink(Tree& tree, NodeId node);
/// Moves the siblings first..last (inclusive, same parent) to be the children of parent;
/// their depths are left for the caller to set.
void move_range_into(Tree& tree, NodeId first, NodeId last, NodeId parent);

// --- Characters ----------------------------------------------------------------------------

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_letter(c); }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool is_ascii_punctuation(char c);
/// Unicode white space in the CommonMark sense: Zs, tab, line feed, form feed, carriage return.
bool is_unicode_whitespace(char32_t c);
/// Unicode punctuation in the CommonMark sense: the P and S general categories.
bool is_unicode_punctuation(char32_t c);
/// Decodes the character that ends just before byte pos (pos > 0); tolerates broken UTF-8.
char32_t char_before(std::string_view s, std::size_t pos);
/// Decodes the character at byte pos (pos < s.size()).
char32_t char_at(std::string_view s, std::size_t pos);
/// Counts the characters of a byte range (texts are below 4 GiB, see parse_markdown).
inline std::uint32_t count_characters(std::string_view s) {
  return static_cast<std::uint32_t>(count_chars(s));
}
/// Case-insensitive ASCII comparison of s's prefix with a lower-case word.
bool starts_with_ci(std::string_view s, std::string_view lower_word);

// --- Text scanning (scan.cpp) --------------------------------------------------------------

/// Resolves backslash escapes and entity and numeric character references.
std::string unescape_text(std::string_view s);
/// Resolves entity and numeric character references only (autolinks take no escapes).
std::string decode_entities(std::string_view s);
/// Matches an entity or numeric character reference at s[pos] == '&'; appends its text and
/// returns its byte length, or 0 when there is none.
std::size_t match_entity(std::string_view s, std::size_t pos, std::string& out);
/// Normalises a link label for matching: trimmed, inner white space collapsed, case folded.
std::string normalize_label(std::string_view label);

/// Matches a link label "[...]" at s[pos] == '['; returns the end (after "]") or npos. The
/// label text (between the brackets) must hold a non-blank character.
std::size_t scan_link_label(std::string_view s, std::size_t pos);
/// Matches a link destination at pos; returns the end or npos; dest receives the raw text
/// without angle brackets. Raw destinations must not be empty unless allow_empty.
std::size_t scan_link_destination(std::string_view s, std::size_t pos, std::string_view& dest,
                                  bool allow_empty);
/// Matches a link title at pos (its opening quote or parenthesis); returns the end or npos.
std::size_t scan_link_title(std::string_view s, std::size_t pos, std::string_view& title);
/// Skips spaces, tabs and at most one line ending; returns the new position.
std::size_t skip_link_whitespace(std::string_view s, std::size_t pos);

/// The HTML block start condition (1 to 7) met by a line at its first non-space '<', or 0.
/// Condition 7 is only tried when the block would not interrupt a paragraph.
int html_block_start(std::string_view line, bool interrupts_paragraph);
/// Whether a line meets the end condition of an HTML block of the given type (1 to 5).
bool html_block_end(std::string_view line, int type);
/// Matches an open tag at s[pos] == '<'; returns its end or npos.
std::size_t scan_open_tag(std::string_view s, std::size_t pos);
/// Matches a closing tag at s[pos] == '<'; returns its end or npos.
std::size_t scan_closing_tag(std::string_view s, std::size_t pos);

/// Parses an attribute block "{...}" at s[pos] == '{'; returns its end (after "}") or npos.
std::size_t parse_attribute_block(std::string_view s, std::size_t pos, Attributes& out);

// --- Phases --------------------------------------------------------------------------------

/// Phase 1: the block structure, link reference definitions and footnote names.
void parse_blocks(ParseState& state, std::string_view text);
/// Phase 2: the inline content of every inline container.
void parse_inlines(ParseState& state);

}  // namespace vel::markdown::parse::detail
