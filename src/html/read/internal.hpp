#pragma once
// What the HTML reader's parts share: the conversion context, DOM access and the block,
// inline, table and note converters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/note_budget.hpp"
#include "ast/tree.hpp"
#include "core/result.hpp"
#include "html/parse/dom.hpp"
#include "html/read/reader.hpp"

namespace vel::html::read {

using parse::Document;
using parse::NodeId;
using NodeList = std::vector<NodeId>;

/// A converter's outcome: nothing, or the error that ends the read.
using Status = Result<Unit, HtmlError>;

/// Columns that column spans may add to a conversion's tables beyond the cells they hold.
/// One cell may span 1000 columns, so a page of such cells would otherwise ask for tens of
/// millions of column specifications per megabyte; no real page comes near this.
inline constexpr std::uint64_t kMaxSpanColumns = std::uint64_t{1} << 20;

/// An identifier of the page, for SVG pictures that draw with `use`: the first element holding
/// it, whether that is an SVG element, and the last picture (numbered from 1) that held it,
/// itself or in a copy.
struct PageId {
  NodeId element = parse::kNoNode;
  bool svg = false;
  std::uint32_t picture = 0;
};

/// A `use` element and the page's entry of the identifier it draws (null when no element
/// holds it).
struct SvgUse {
  NodeId use = parse::kNoNode;
  PageId* target = nullptr;
};

/// An element that SVG pictures draw from elsewhere in the page: the entries of the
/// identifiers held inside it (its own included) and the `use` elements inside it, in document
/// order, and its markup as the page has it, made when a picture first needs it.
struct SvgCopy {
  std::vector<PageId*> ids;
  std::vector<SvgUse> uses;
  std::optional<std::string> markup;
};

/// The entries of endnotes containers that a note reference of the page calls, and the
/// containers whose every note is called. A called note lives on in its references, so its
/// entry leaves nothing, nor does a container of called notes only; a note nothing calls is
/// read as blocks where it stands, with its id, so that ordinary links (from this page or
/// others) still find it.
struct CalledNotes {
  std::unordered_set<NodeId> entries;
  std::unordered_set<NodeId> containers;
};

/// The state of one conversion (the main one, or the one that reads note bodies).
struct Context {
  const Document* dom = nullptr;
  std::unordered_set<std::string> used_ids;
  std::unordered_map<std::string, std::uint32_t> id_counters;
  // Note bodies by id; filled before the main conversion and only read during it.
  std::unordered_map<std::string, ast::Blocks> notes;  // a NotesTable
  // The notes that references of the page call, which live on in the references.
  CalledNotes called;
  ast::NoteBudget* budget = nullptr;  // charged for every note copied into the text
  Budget* conversion = nullptr;       // charged for the words the texts split into
  std::uint64_t span_columns_left = kMaxSpanColumns;  // see kMaxSpanColumns
  // The page's identifiers (the first element of each), made when an SVG picture first draws
  // with `use`; the pictures that have done so; and what the page keeps of each element they
  // draw from elsewhere in it, shared by every picture that draws it.
  std::optional<std::unordered_map<std::string_view, PageId>> page_ids;
  std::uint32_t svg_pictures = 0;
  std::unordered_map<NodeId, SvgCopy> svg_copies;
  // How many links of the page lead to each "#" target, counted when a code block first
  // holds identifiers in its markup.
  std::optional<std::unordered_map<std::string_view, std::size_t>> page_links;
  std::size_t depth = 0;
  std::size_t quote_depth = 0;
  bool auto_identifiers = true;
  bool keep_comments = false;
  bool in_list = false;
  // Whether the page's own blocks are charged to the conversion as they come (see
  // ast::TreeMark); an EPUB chapter is charged whole by the book's reader instead.
  bool settle_blocks = false;
};

/// Raises the nesting counter for as long as it lives, unless the counter is at the limit
/// (failed() then tells, and nothing was raised).
class DepthRaise {
 public:
  explicit DepthRaise(Context& context) : context_(context), failed_(context.depth >= kMaxNesting) {
    if (!failed_) ++context_.depth;
  }
  DepthRaise(const DepthRaise&) = delete;
  DepthRaise& operator=(const DepthRaise&) = delete;
  ~DepthRaise() {
    if (!failed_) --context_.depth;
  }
  bool failed() const { return failed_; }

 private:
  Context& context_;
  bool failed_;
};

inline Err<HtmlError> too_deep() { return Err{HtmlError{}}; }

/// Returns the error of a read whose conversion budget refused what it built.
inline Err<HtmlError> over_budget(const Budget& budget) {
  HtmlError error;
  error.kind = HtmlError::Kind::OverBudget;
  error.overrun = *budget.overrun();
  return Err{error};
}

// ---- DOM access ------------------------------------------------------------------------

/// Returns an element's local name; "" for other nodes.
std::string_view element_name(const Document& dom, NodeId node);
/// Returns the value of the element's first attribute of that exact name, or nothing.
std::optional<std::string_view> attribute_value(const Document& dom, NodeId node,
                                                std::string_view name);
/// Returns whether c is one of HTML's white space characters (space, tab, line feed,
/// carriage return, form feed).
bool is_html_space(char c);
/// Returns the value of a URL attribute (`href`, `src`) without the white space around it,
/// which browsers strip before they use the URL; nothing when the element has none.
std::optional<std::string_view> url_attribute(const Document& dom, NodeId node,
                                              std::string_view name);
/// Returns the node's children with every `template` child replaced by its contents,
/// expanded the same way.
NodeList element_children(const Document& dom, NodeId node);
/// Returns the text of the node and of every text node below it, in document order.
std::string text_content(const Document& dom, NodeId node);
/// Returns the text of nodes for a code block or span: texts, "\n" for each `br`.
std::string code_text(const Document& dom, const NodeList& nodes);

// ---- Attributes and notes --------------------------------------------------------------

/// Returns the element's attributes as an Attr (classes split, "data-" dropped where the
/// writer added it, `epub:type` words added as classes).
ast::Attr element_attr(const Document& dom, NodeId node);
/// Removes every key-value attribute named key.
void drop_attribute(ast::Attr& attr, std::string_view key);
/// Returns the value of the first key-value attribute named key, or nothing.
const std::string* find_attribute(const ast::Attr& attr, std::string_view key);

/// Returns the element's `id` when it is not empty, or nothing.
std::optional<std::string_view> anchor_id(const Document& dom, NodeId node);
/// Returns an empty Span carrying only the identifier: the anchor that keeps the `id` of an
/// element whose node has no identifier of its own, so links to it still arrive.
ast::Inline anchor_span(std::string_view id);

/// Note bodies by note id.
using NotesTable = std::unordered_map<std::string, ast::Blocks>;

/// Returns the note bodies of the document's endnotes containers, converted with the
/// context notes (which keeps its own identifier table and no notes of its own).
NotesTable fill_notes_table(Context& notes, NodeId root);
/// Returns the notes of the page that some note reference of the page calls.
CalledNotes called_notes(const Document& dom);
/// Returns whether element is an endnotes container whose notes the references carry, every
/// one of them, which the block conversion leaves out.
bool drops_notes_container(const Context& context, NodeId element);
/// Returns whether node is the entry of a note that a reference carries, which the
/// conversion leaves out.
bool is_called_note(const Context& context, NodeId node);
/// Returns the body an anchor refers to as a note reference, or null.
const ast::Blocks* note_reference(const Context& context, NodeId anchor);
/// Gives every header of the notes in blocks whose identifier was generated (one not among
/// explicit_ids) a new one from context, which the body's headers used: a note body is read
/// before the body, with identifiers of its own, and copied into every reference.
void identify_note_headers(Context& context, const std::unordered_set<std::string>& explicit_ids,
                           ast::Blocks& blocks);

// ---- Blocks ----------------------------------------------------------------------------

enum class ChildMode : std::uint8_t { Body = 0, Item = 1, Keep = 2 };

bool is_block_element(std::string_view name);
/// Returns an attribute value read as an optional sign and digits only; nothing on anything
/// else or on overflow.
std::optional<std::int64_t> parse_integer_attribute(std::string_view text);
Result<ast::Blocks, HtmlError> convert_children(Context& context, const NodeList& nodes,
                                                ChildMode mode);
/// Keeps an identifier in blocks [from, end) that have no place for it: an anchor Span at the
/// start of the first block's inlines when that block is Plain or Para; otherwise a Div with
/// the identifier around those blocks (around), or an empty one before them (for an element
/// that leaves no block of its own, so the blocks keep their level).
void anchor_blocks(std::string_view id, ast::Blocks& blocks, std::size_t from = 0,
                   bool around = true);
/// Returns a header's identifier: its own when attr has one (recorded as used); otherwise,
/// when the context generates them, one made from its text that no identifier used so far
/// has (div_id, the identifier of a Div the header opens, may be taken: the Div then gives
/// it up); otherwise "".
std::string header_identifier(Context& context, const ast::Attr& attr, const ast::Inlines& inlines,
                              std::string_view div_id);
/// convert_children in the given mode with a depth raise around it.
Result<ast::Blocks, HtmlError> convert_children_guarded(Context& context, const NodeList& nodes,
                                                        ChildMode mode = ChildMode::Keep);

// ---- Inlines ---------------------------------------------------------------------------

Status convert_inline(Context& context, NodeId node, ast::Inlines& out);
Result<ast::Inlines, HtmlError> inline_children(Context& context, const NodeList& nodes);
Result<ast::Inlines, HtmlError> trimmed_inline_children(Context& context, const NodeList& nodes);
void merge_inlines(ast::Inlines& inlines);
/// Removes Space and SoftBreak inlines from both ends.
void trim_inlines(ast::Inlines& inlines);
/// Removes every Space or SoftBreak right after a LineBreak.
void drop_space_after_line_break(ast::Inlines& inlines);

/// Appends an `svg` element as an Image of its serialised markup, carrying the elements of
/// the page that it draws with `use` and leaving out each `use` of an element the page lacks;
/// a sheet that only defines symbols appends nothing. Fails when the budget refuses the page's table
/// of identifiers, a copy or the picture's URL.
Status svg_to_image(Context& context, NodeId svg, ast::Inlines& out);

// ---- Tables ----------------------------------------------------------------------------

/// Appends the Table block of a `table` element.
Status convert_table(Context& context, NodeId table, ast::Blocks& out);

}  // namespace vel::html::read
