#pragma once
// The renderers behind write_docx: blocks, tables and inlines, all appending
// WordprocessingML to one output string and filling the writer state that the package
// parts are built from afterwards.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/anchors.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/depth_guard.hpp"
#include "media/media.hpp"
#include "package/sniff.hpp"

namespace vel::docx {

// Readers build trees a few hundred levels deep at most; deeper levels can only come from
// code and are left out rather than trusted to the stack.
inline constexpr int kMaxNesting = 1000;

/// Counts one level of nesting for as long as it lives.
using NestingGuard = DepthGuard<kMaxNesting>;

/// A hyperlink target, or an image stored as a media part.
struct PackageRelationship {
  enum class Kind : std::uint8_t { ExternalLink, Media };
  Kind kind = Kind::ExternalLink;
  std::string target;  // the link's URL or the image's reference, as the tree holds it
  std::string bytes;   // Media only
  package::ImageInfo info;  // Media only
};

/// The bytes a hyperlink's line in one relationship part takes besides its target: each link
/// is listed in the body's and the notes' parts.
inline constexpr std::uint64_t kRelationshipLineBytes = 160;

/// What an image reference resolved to: nothing drawable (no info), or a picture, its bytes
/// held until a drawing stores them as a Media relationship (then at position).
struct ResolvedMedia {
  std::optional<package::ImageInfo> info;
  std::optional<std::size_t> position;
  std::string bytes;
};

/// The numbering of one list: format, level text ("%1" stands for the number), start.
struct ListNumbering {
  std::string_view lvl_text;
  std::string_view num_fmt;
  std::int64_t start_number = 1;
};

/// Everything one conversion collects while the body is rendered.
struct DocxWriteState {
  explicit DocxWriteState(const media::ResourceResolver& r) : resolver(r) {}

  // The next paragraph written carries the numbering (num_id, ilvl).
  bool list_paragraph = false;
  std::uint64_t num_id = 0;
  std::uint64_t ilvl = 0;
  // Position i has the id "rId{i+4}"; a media entry's part is "word/media/image{i+1}.{ext}".
  std::vector<PackageRelationship> relationships;
  // What each image reference drawn so far gave: resolved on its first drawing only, so a
  // part drawn many times, picture or not, is fetched and copied once.
  TextMap<ResolvedMedia> media_index;
  std::vector<ListNumbering> list_numberings;  // position i: abstract 901 + i, instance 1001 + i
  std::vector<std::string> note_bodies;        // position i: footnote id i + 2
  const media::ResourceResolver& resolver;
  // While set, a paragraph asking for "BodyText" gets this style.
  std::optional<std::string_view> body_text_style;
  // While set, every paragraph is justified this way (table cells).
  std::optional<std::string_view> paragraph_alignment;
  int depth = 0;
  // The identifiers the document holds and links name, and the bookmark name of each. The
  // entry always sets both.
  const ast::DocumentIds* ids = nullptr;
  const ast::AnchorNames* anchor_names = nullptr;
  // Identifiers given a bookmark already: an identifier held twice is bookmarked once.
  std::unordered_set<std::string_view> bookmarked;
  // Bookmarks of blocks (and table rows and cells) waiting for the next paragraph to open.
  std::vector<std::string_view> pending_bookmarks;
  std::uint64_t next_bookmark_id = 0;
  // Charged for the XML as each block and table row is written (see OutputMark); once it
  // refuses, nothing more is written. The entry always sets it.
  Budget* budget = nullptr;
  bool stopped() const { return !budget->ok(); }
  OutputMark mark(const std::string& out) const { return OutputMark(*budget, out.size()); }
  void charge(const OutputMark& mark, const std::string& out) { mark.charge(*budget, out.size()); }
};

/// The list fields saved around constructs that change them.
struct ListFields {
  bool list_paragraph;
  std::uint64_t num_id;
  std::uint64_t ilvl;
};

inline ListFields save_list_fields(const DocxWriteState& state) {
  return {state.list_paragraph, state.num_id, state.ilvl};
}

inline void restore_list_fields(DocxWriteState& state, const ListFields& saved) {
  state.list_paragraph = saved.list_paragraph;
  state.num_id = saved.num_id;
  state.ilvl = saved.ilvl;
}

/// Character formatting carried down an inline tree; written on every run.
struct RunContext {
  std::optional<std::string_view> char_style;
  std::optional<std::string_view> vert_align;
  bool bold = false;
  bool italic = false;
  bool small_caps = false;
  bool strike = false;
  bool underline = false;
};

/// The longest bookmark name Word accepts.
inline constexpr std::size_t kMaxBookmarkName = 40;

/// How bookmark names are made: a letter, then ASCII letters, digits and "_", at most 40 of
/// them, told apart without regard to case (the names Word keeps as visible bookmarks).
extern const ast::AnchorRules kBookmarkRules;

/// Returns the bookmark name for an element's identifier when an internal link names it and
/// no element has taken its bookmark yet (and records that this one has); nothing otherwise.
std::optional<std::string_view> claim_bookmark(DocxWriteState& state, const ast::Attr& attr);
/// Queues the bookmark of a block's identifier (see claim_bookmark) for the next paragraph.
void queue_bookmark(DocxWriteState& state, const ast::Attr& attr);
/// Appends the queued bookmarks, each as a point, and empties the queue.
void write_pending_bookmarks(DocxWriteState& state, std::string& out);
/// Appends a paragraph holding the queued bookmarks when there are any (at the end of a
/// note or of the body, where no paragraph follows to take them).
void write_leftover_bookmarks(DocxWriteState& state, std::string& out);
/// Appends the start of an inline's bookmark (see claim_bookmark) and returns its id, or
/// nothing when it gets none.
std::optional<std::uint64_t> open_bookmark(DocxWriteState& state, const ast::Attr& attr,
                                           std::string& out);
/// Appends the end of a bookmark open_bookmark started, if it did.
void close_bookmark(std::optional<std::uint64_t> id, std::string& out);
/// Returns the bookmark an internal link leads to: the name of its identifier when an
/// element holds it; nothing for any other target.
std::optional<std::string_view> link_bookmark(const DocxWriteState& state, std::string_view url);

/// Appends text with "&", "<" and ">" escaped, C0 controls but tab dropped and U+FFFE and
/// U+FFFF (no XML characters) replaced by U+FFFD.
void escape_docx_text(std::string_view text, std::string& out);
/// Appends text escaped as escape_docx_text does, with '"' also escaped.
void escape_docx_attribute(std::string_view text, std::string& out);

/// Appends the blocks' XML in order.
void write_docx_blocks(DocxWriteState& state, const ast::Blocks& blocks, std::string& out);
/// Appends the XML of one block (possibly nothing).
void write_docx_block(DocxWriteState& state, const ast::Block& block, std::string& out);

/// Appends a paragraph's opening and properties: style (or none), the numbering of a pending
/// list paragraph, extra properties and the justification. The content and "</w:p>" follow.
void open_docx_paragraph(DocxWriteState& state, std::optional<std::string_view> style,
                         std::string_view extra, std::string& out);
/// Appends one paragraph of a style holding the runs of inlines.
void write_inline_paragraph(DocxWriteState& state, std::string_view style,
                            const ast::Inlines& inlines, std::string& out);

/// Appends caption or figure blocks: paragraphs in the style, other blocks as they are.
void write_caption_blocks(DocxWriteState& state, const ast::Blocks& blocks,
                          std::string_view style, std::string& out);

/// Appends a table and the empty paragraph after it.
void write_docx_table(DocxWriteState& state, const ast::Table& table, std::string& out);

/// Appends the runs of an inline list in a formatting context.
void write_docx_inlines(DocxWriteState& state, const ast::Inlines& inlines,
                        const RunContext& context, std::string& out);

/// Returns an image extent in EMU from the attribute key ("width", "height"), or nothing
/// when it is absent, malformed, of another unit or not above 0.
std::optional<std::int64_t> image_size_attribute(
    const std::vector<std::pair<std::string, std::string>>& attributes, std::string_view key);

/// Appends n in decimal.
template <class Int>
void append_decimal(std::string& out, Int n) {
  char digits[24];  // the longest 64-bit number, sign included, has 20 characters
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace vel::docx
