#pragma once
// The conversion of the parser's tree into the document tree, shared by the converter files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/note_budget.hpp"
#include "ast/tree.hpp"
#include "markdown/parse/parse.hpp"
#include "markdown/read/reader.hpp"
#include "markdown/read/spans.hpp"
#include "markdown/read/text.hpp"

namespace vel::markdown {

using parse::NodeId;
using parse::NodeKind;

/// Footnote definitions by name (compared byte for byte), as nodes of the document's tree.
using FootnoteMap = TextMap<NodeId>;

/// A note whose reference has been read: its definition, and the depth its blocks stand at.
struct PendingNote {
  NodeId definition = parse::kNoNode;
  std::size_t depth = 0;
};

/// A container node (emphasis, link, image, a note reference and the like) converted only
/// once the passes over its list have run, so that what it holds knows the depth it ends up
/// at. Runs of adjacent emphasis (or strong emphasis) nodes become one container: the nodes of
/// the run's kind from `first` to `last`, a chain in which any other node gave no inline.
struct DeferredContainer {
  NodeKind kind;
  NodeId first;
  NodeId last;
};

/// The last link target the extended flavour escaped, as the parser's tree holds it, its
/// length once escaped, and the escaped text when it differs.
struct EscapedUrl {
  std::string_view url;
  std::size_t size = 0;
  std::string escaped;
};

/// What one read accumulates across every tree it converts, fragments included.
struct ReadState {
  ReadState() = default;
  /// A read whose parses and note copies are charged to a conversion's budget.
  explicit ReadState(Budget& conversion) : note_budget(conversion), budget(&conversion) {}

  ast::NoteBudget note_budget;
  // The conversion's budget, or null for texts read on their own (metadata values).
  Budget* budget = nullptr;
  // Notes are converted once the whole document is; until then a Note holds only its index
  // here (see note_placeholder).
  std::vector<PendingNote> notes;
  // Headers made so far, counted so that the conversion can tell where they went.
  std::size_t headers = 0;
  // The containers waiting in the inline lists being converted, the innermost list's last:
  // one stack for the whole read rather than a list allocated for each inline list.
  std::vector<DeferredContainer> deferred;
  // Many references may name one long target: it is escaped once, for the first of a run of
  // links sharing its text. Only the view's address and length are compared, never its
  // bytes, and parse_text forgets it whenever it makes a tree, so that a tree made where a
  // dropped one stood cannot match a view of the dropped one.
  EscapedUrl last_escaped_url;
};

/// For each block of the document's own list, whether it may hold a note placeholder or a
/// header: the passes that run once the document is converted walk only the blocks that may
/// hold what they look for, instead of the whole tree.
struct TopLevelContents {
  std::vector<bool> notes;
  std::vector<bool> headers;
};

/// Returns the Note that stands for state.notes[index] until the notes are converted.
ast::Inline note_placeholder(std::size_t index);

/// One parsed tree being converted: the tree, its source lines, the depth at which the tree
/// stands in the document (for texts parsed again, plus the levels of the containers that the
/// passes made around it), the notes and the flavour.
struct Converter {
  const parse::Tree& tree;
  const SourceLines& lines;
  std::size_t base_depth;
  const FootnoteMap& notes;
  MarkdownReadFlavour flavour;
  ReadState& state;

  const parse::Node& node(NodeId id) const { return tree[id]; }
  std::size_t depth(NodeId id) const { return base_depth + tree[id].depth; }
  // The same tree with every node `levels` deeper: what stands inside containers that the
  // extended flavour's passes made around it.
  Converter deeper(std::size_t levels) const {
    Converter c = *this;
    c.base_depth += levels;
    return c;
  }
  bool extended() const { return flavour == MarkdownReadFlavour::Markdown; }
};

/// Charges bytes to the read budget's document tree; returns false once it refuses (always
/// true for a read without a budget).
inline bool charge_tree(ReadState& state, std::uint64_t bytes) {
  return state.budget == nullptr || state.budget->charge(BudgetItem::DocumentTree, bytes);
}

/// Returns the parser's tree of a text, charged to the read's budget when it has one.
parse::Tree parse_text(std::string_view text, MarkdownReadFlavour flavour, ReadState& state);

/// Returns whether some node of a tree lies deeper than `limit` below its document node.
inline bool too_deep(const parse::Tree& tree, std::size_t limit) { return tree.max_depth > limit; }

/// Returns the blocks of a text parsed on its own, standing at `depth` in the document; nothing
/// when it would nest deeper than kMaxNesting there (callers then keep the text plainly).
std::optional<ast::Blocks> parse_fragment(std::string_view text, const FootnoteMap& notes,
                                          MarkdownReadFlavour flavour, ReadState& state,
                                          std::size_t depth);

/// Returns a text as one paragraph of plain words, lines joined by soft breaks: what a text
/// too deep to parse again reads as.
ast::Block plain_text_paragraph(std::string_view text);

/// Converts a chain of sibling block nodes; the document's own chain also tells `contents`
/// which of its blocks may hold notes and headers.
ast::Blocks convert_blocks(const Converter& c, NodeId first, bool in_container,
                           TopLevelContents* contents = nullptr);

/// Converts a chain of sibling inline nodes.
ast::Inlines convert_inlines(const Converter& c, NodeId first);

/// Converts a list node into one list block, or one per run of task and plain items (gfm),
/// added to the list being grouped.
void convert_list(const Converter& c, NodeId list, bool in_container, DivGrouper& out);

/// Converts a paragraph node: Para, Plain, HorizontalRule, Figure or Table.
ast::Block convert_paragraph(const Converter& c, NodeId paragraph);

/// Converts a GFM table node.
ast::Block convert_table(const Converter& c, NodeId table);

/// Adds the blocks that an HTML block's raw text stands for in the extended flavour to the
/// list being grouped; `depth` is the block's own.
void reread_html_block(const Converter& c, std::string_view raw, std::size_t depth,
                       DivGrouper& out);

/// Returns a Plain or Para split at its raw block-level tags, or the block itself.
ast::Blocks regroup_raw_html_paragraph(ast::Block block);

/// Returns the Attr of a parser attribute block, or an empty one.
ast::Attr attr_of(const Converter& c, NodeId id);

/// Returns whether a source line is missing, empty, or only ">" and spaces.
bool is_blank_quote_line(const SourceLines& lines, std::size_t n);

}  // namespace vel::markdown
