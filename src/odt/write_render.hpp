#pragma once
// The state of one ODT writing call, shared by the package, block, inline, list and table
// writers. Styles are numbered in the order they are registered and never renumbered.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/anchors.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/depth_guard.hpp"
#include "core/grow_buffer.hpp"
#include "core/text_map.hpp"
#include "media/media.hpp"
#include "package/sniff.hpp"

namespace vel::odt {

// Trees nest only as deep as their readers allow, but a writer that recurses must not trust
// that: deeper containers than this are left out.
inline constexpr int kMaxNesting = 1000;
using NestingGuard = DepthGuard<kMaxNesting>;

/// The character formatting in force; fields compared in this order.
struct TextFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  bool small_caps = false;
  std::uint8_t position = 2;  // 0 subscript, 1 superscript, 2 normal
  bool operator==(const TextFormat&) const = default;
  bool is_default() const { return *this == TextFormat{}; }
};

/// A list style's kind: bullets, or numbers with the list's attributes.
struct ListKind {
  bool numbered = false;
  ast::ListAttributes attributes;
};

struct ListStyle {
  ListKind kind;
  unsigned levels = 1;
};

struct ParagraphStyle {
  std::string_view base;  // static text: a style of styles.xml
  unsigned level = 1;     // block-quote depth, 1 to 6
};

/// One stored picture: what every drawing of its image target shows.
struct OdtPicture {
  std::string path;
  std::string bytes;
  package::ImageInfo info;
};

struct OdtWriter {
  explicit OdtWriter(const media::ResourceResolver& resources) : resolver(resources) {}

  std::vector<TextFormat> text_styles;
  std::vector<ListStyle> list_styles;
  std::vector<ParagraphStyle> paragraph_styles;
  // One per distinct image target, in the order first drawn; Pictures/k holds entry k.
  std::vector<OdtPicture> pictures;
  // Each image target drawn so far to its entry in pictures, or to none when it gave no
  // picture: a target is resolved on its first drawing only, however often it is drawn.
  TextMap<std::optional<std::size_t>> picture_index;
  unsigned frame_count = 0;            // drawings written, each a frame of its own
  const media::ResourceResolver& resolver;
  unsigned quote_depth = 0;
  unsigned list_depth = 0;
  unsigned note_count = 0;
  unsigned table_count = 0;
  // Note bodies being written: LibreOffice refuses a note inside a note and drops a table in
  // a note, so both are written differently there.
  unsigned note_depth = 0;
  int nesting = 0;  // containers open, for NestingGuard
  // The identifiers of the document and the ones its internal links name. The entry always
  // sets it.
  const ast::DocumentIds* ids = nullptr;
  // The names bookmarks carry identifiers under: their own, or one made for an identifier
  // XML cannot carry as it is. The entry always sets it.
  const ast::AnchorNames* bookmark_names = nullptr;
  // Names a bookmark has been written for: each name is written once, on the first element
  // holding it, since LibreOffice keeps one bookmark of a name.
  std::unordered_set<std::string_view> bookmarked;
  // Bookmarks of blocks that have no text of their own (a division, a table, a row, a code
  // block): each goes at the start of the next paragraph or heading written, inside the
  // block (append_blocks_xml writes them in an empty paragraph of their own when the block has
  // none).
  std::vector<std::string_view> pending_bookmarks;
  // Charged for the markup as each block and table row is written (see OutputMark); once it
  // refuses, nothing more is written. The entry always sets it.
  Budget* budget = nullptr;
  bool stopped() const { return !budget->ok(); }
  OutputMark mark(const std::string& out) const { return OutputMark(*budget, out.size()); }
  void charge(const OutputMark& mark, const std::string& out) { mark.charge(*budget, out.size()); }
};

/// Returns whether a bookmark named id is to be written now: id is not empty, no bookmark of
/// that name has been written yet, and (unless always is set, as for headings) an internal
/// link names it. Records the name as written.
bool claim_bookmark(OdtWriter& writer, std::string_view id, bool always = false);
/// Appends a point bookmark for id.
void append_bookmark(std::string& out, const OdtWriter& writer, std::string_view id);
/// Appends the start of a bookmark for id, whose end append_bookmark_end writes after the
/// markup inside it.
void append_bookmark_start(std::string& out, const OdtWriter& writer, std::string_view id);
/// Appends the end of a bookmark for id.
void append_bookmark_end(std::string& out, const OdtWriter& writer, std::string_view id);
/// Appends markup inside a bookmark for id.
void append_bookmark_range(std::string& out, const OdtWriter& writer, std::string_view id,
                           std::string_view markup);
/// Puts the bookmark of a block's identifier, when one is to be written, before the next
/// paragraph or heading.
void queue_bookmark(OdtWriter& writer, const ast::Attr& attr);
/// Returns the pending bookmarks' markup, and forgets them.
std::string take_pending_bookmarks(OdtWriter& writer);

/// Appends the markup of blocks, each after the other, to out: blocks nested in blocks (and
/// notes in paragraphs) write on where their container stands rather than in a text of their
/// own copied into it, so markup is copied once however deeply its blocks nest.
void append_blocks_xml(OdtWriter& writer, const ast::Blocks& blocks, std::string& out);
/// Appends the markup of the document's blocks to out as append_blocks_xml makes it, gathered a
/// block at a time and copied on. Markup cut short by the budget is left there: the budget
/// refuses the conversion.
void append_body_xml(OdtWriter& writer, const ast::Blocks& blocks, GrowBuffer& out);
/// Returns the character content of inlines in a format, registering styles as it goes.
std::string odt_inline_xml(OdtWriter& writer, const ast::Inlines& inlines, TextFormat format);
/// Returns the character content of one text: spaces as text:s, tabs as text:tab, the three
/// markup characters escaped, characters XML cannot carry as U+FFFD.
std::string odt_spaces(std::string_view text);
/// Appends odt_spaces of text to out.
void append_odt_spaces(std::string& out, std::string_view text);
/// Returns the style name for a paragraph of a base style at the current quote depth.
std::string paragraph_style(OdtWriter& writer, std::string_view base);
/// Appends the markup of one list block to out.
void append_list_xml(OdtWriter& writer, const ListKind& kind,
                     const std::vector<ast::Blocks>& items, std::string& out);
/// Appends the markup of one table and, after it, its caption's blocks to out.
void append_table_xml(OdtWriter& writer, const ast::Table& table, std::string& out);

/// Returns styles.xml, the same for every document.
std::string_view odt_styles_xml();

/// Appends the automatic styles: text, then paragraph, then list styles.
void append_automatic_styles(std::string& out, const OdtWriter& writer);

}  // namespace vel::odt
