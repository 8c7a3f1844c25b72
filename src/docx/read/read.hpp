#pragma once
// The DOCX reader's functions, shared between its files: paragraphs, runs, notes, the block
// walk, tables, lists and the anchor passes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"
#include "docx/read/combine.hpp"
#include "docx/read/context.hpp"
#include "package/xml.hpp"

namespace vel::docx {

/// Content controls unwrapped at most, at body level and when collecting a container's blocks.
inline constexpr std::size_t kMaxDocxDepth = 63;
/// Styles followed along basedOn at most.
inline constexpr std::size_t kMaxStyleChain = 16;

/// A paragraph or table among a container's block elements.
using ElementRefs = std::vector<const XmlElement*>;

// ---- Paragraph tests and readers ---------------------------------------------------------

/// Returns whether two texts are equal after mapping A-Z to a-z (no other folding).
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

/// Returns the paragraph's own style id ("" when it has none).
std::string_view paragraph_style_id(const XmlElement& paragraph);

/// Returns the styles of the paragraph's chain, its own first, at most kMaxStyleChain.
std::vector<const StyleEntry*> style_chain(const DocxContext& context,
                                           const XmlElement& paragraph);

/// Returns whether a style of the chain has one of names, ignoring ASCII case.
bool style_chain_has_name(const DocxContext& context, const XmlElement& paragraph,
                          std::span<const std::string_view> names);

/// Returns the heading level the style chain gives ("heading N"), unclamped, or nothing.
std::optional<std::int64_t> heading_level(const DocxContext& context,
                                          const XmlElement& paragraph);

/// Returns whether an element is a caption paragraph (own style caption, table caption or
/// image caption).
bool is_caption_paragraph(const DocxContext& context, const XmlElement& element);

/// Returns 0 for a definition term paragraph, 1 for a definition, 2 for anything else.
int definition_kind(const DocxContext& context, const XmlElement& element);

/// Returns whether an element is a table, or a paragraph whose content is one image (read in
/// a trial state that leaves state untouched and reads no note).
bool is_table_or_image_paragraph(const DocxContext& context, const XmlElement& element);

/// Returns whether the paragraph properties carry exactly one border, the bottom one.
bool has_single_bottom_border(const XmlElement& paragraph);

/// Returns whether a paragraph is a rule: only a bottom border, or only a VML rectangle.
bool is_rule_paragraph(const XmlElement& paragraph);

/// Returns whether a paragraph holds nothing but white-space text (pPr, proofErr, and runs of
/// rPr and blank t elements).
bool is_empty_paragraph(const XmlElement& paragraph);

/// Returns whether a paragraph has numbering properties (pPr/numPr).
bool has_numbering(const XmlElement& paragraph);

/// Returns the paragraph as a block: a Header, or what paragraph_to_block gives.
std::optional<ast::Block> read_paragraph(const DocxContext& context, const XmlElement& paragraph,
                                         DocxReadState& state);

/// Returns a CodeBlock, BlockQuote, Plain or Para, or nothing for an empty paragraph.
std::optional<ast::Block> paragraph_to_block(const DocxContext& context,
                                             const XmlElement& paragraph, DocxReadState& state);

/// Returns the inline content of an element, read and merged.
ast::Inlines read_inlines(const DocxContext& context, const XmlElement& element,
                          DocxReadState& state);

/// Returns the text of inlines that heading identifiers are made from.
std::string inline_plain_text(const ast::Inlines& inlines);

/// Returns the identifier base of a heading's text ("section" when nothing is left).
std::string heading_identifier(const ast::Inlines& inlines);

/// Returns a run's text: t texts, a line feed per br and a tab per tab.
std::string run_plain_text(const XmlElement& run);

/// Returns the text of every t element below a math zone, in order.
std::string read_math_text(const XmlElement& element);

/// Appends the p and tbl elements of a container, unwrapping content controls to
/// kMaxDocxDepth.
void collect_block_elements(const XmlElement& container, std::size_t depth, ElementRefs& out);

// ---- Runs and notes -------------------------------------------------------------------------

/// Appends the inline chunks of an element's children (runs, hyperlinks, math, bookmarks).
void read_run_inlines(const DocxContext& context, const XmlElement& element, InlineChunks& chunks,
                      DocxReadState& state);

/// Returns the Note a footnote or endnote reference yields, or nothing.
std::optional<ast::Inline> read_note_reference(const DocxContext& context,
                                               const XmlElement& reference,
                                               const NoteIndex* notes, std::string_view kind,
                                               DocxReadState& state);

/// Returns the first descendant with the local name, depth first in document order.
const XmlElement* find_descendant(const XmlElement& element, std::string_view name);

/// Returns a size in inches as an image attribute value ("1.0in", "5e-2in").
std::string inch_text(double inches);

// ---- Lists ------------------------------------------------------------------------------

/// One pending numbered paragraph.
struct NumberedItem {
  std::string num_id;
  ast::Block block;
  bool ordered = false;
  ast::ListNumberStyle style = ast::ListNumberStyle::DefaultStyle;
  ast::ListNumberDelim delim = ast::ListNumberDelim::DefaultDelim;
  std::int64_t number = 0;
  std::uint64_t level = 0;
  bool continuation = false;
};

/// What the numbering part says of one level of one instance.
struct NumberingLevel {
  std::string_view num_fmt;
  std::string_view lvl_text;
  std::int64_t start = 1;
};

/// Returns the format, marker text and start of a level of a numbering instance, or nothing
/// when the instance, its definition, the level or its format is missing.
std::optional<NumberingLevel> read_numbering(const DocxContext& context, std::string_view num_id,
                                             std::uint64_t level);

/// Returns the paragraph as a numbered item, or nothing when it is none (a heading, no
/// numbering properties, an unreadable level, no numbering for it).
std::optional<NumberedItem> read_list_item(const DocxContext& context, const XmlElement& paragraph,
                                           DocxReadState& state);

/// Returns the items nested by level into bullet and ordered lists; deeper than
/// kMaxDocxDepth, the items' blocks in a flat run.
ast::Blocks nest_numbered_paragraphs(std::span<NumberedItem> items, std::size_t depth);

// ---- Tables -------------------------------------------------------------------------------

/// Returns the Table block of a tbl element, or nothing when it has no rows.
std::optional<ast::Block> read_table(const DocxContext& context, const XmlElement& table,
                                     DocxReadState& state);

// ---- Blocks -------------------------------------------------------------------------------

/// Returns the blocks of a container's elements; an empty list when kMaxBlockDepth block
/// sequences are already open.
ast::Blocks read_blocks(const DocxContext& context, const ElementRefs& elements,
                        DocxReadState& state, bool lists_on);

/// Returns the blocks of a caption paragraph paired with a table or image paragraph: a Figure,
/// the table with that caption, or the target's block before the caption's.
ast::Blocks pair_caption(const DocxContext& context, const XmlElement& caption,
                         const XmlElement& target, DocxReadState& state);

// ---- Anchors ------------------------------------------------------------------------------

/// Rewrites internal link urls that name bookmarks to the bookmarks' anchor identifiers.
void rewrite_bookmark_links(ast::Blocks& blocks,
                            const std::unordered_map<std::string, std::string>& bookmark_map);

/// Adds the target name of every internal link to targets.
void collect_link_targets(const ast::Blocks& blocks, std::unordered_set<std::string>& targets);

/// Removes every anchor Span whose identifier is not in targets.
void drop_unreferenced_anchors(ast::Blocks& blocks,
                               const std::unordered_set<std::string>& targets);

/// Returns the name of a bookmark start that may be a link's destination, or nothing (no
/// name, or Word's own "_GoBack").
std::optional<std::string_view> bookmark_name(const XmlElement& bookmark);

/// Returns whether an inline is an empty Span with the class "anchor".
bool is_anchor_span(const ast::Inline& inl);

// ---- Body ---------------------------------------------------------------------------------

/// Reads the body through the cursor: metadata, blocks, the anchor passes. An XML failure is
/// left in state.failure.
ast::Pandoc read_document_body(const DocxContext& context, package::XmlBodyCursor& cursor,
                               DocxReadState& state);

}  // namespace vel::docx
