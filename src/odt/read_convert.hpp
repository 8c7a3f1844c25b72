#pragma once
// The conversion of office:text into blocks and inlines, with the state one document shares.
#include <cstdint>
#include <string>

#include "ast/tree.hpp"
#include "core/result.hpp"
#include "odt/read_ids.hpp"
#include "odt/read_styles.hpp"
#include "package/xml.hpp"

namespace vel::odt {

/// Tables, sections, lists and notes an element may sit in and still be converted: deeper
/// content is dropped, which bounds the tree the reader builds.
inline constexpr std::uint64_t kMaxOdtDepth = 63;
/// Spaces one space element may add, whatever its count says.
inline constexpr std::uint64_t kMaxSpacesPerElement = 4096;
/// Spaces the space elements of one paragraph or heading may add together.
inline constexpr std::uint64_t kMaxSpacesPerParagraph = 4096;
/// Spaces a whole document may add, unless its content part is longer than this: keeps the
/// tree linear in the input.
inline constexpr std::uint64_t kMinSpacesPerDocument = 1000000;

/// Empty cells that padding rows to their table's width may add in one document: a table of
/// one wide row and many empty ones would otherwise grow with the square of its size.
inline constexpr std::uint64_t kMaxPaddingCells = 1000000;

/// The state of one document's conversion.
struct ReaderContext {
  IdRegistry ids;
  TextMap<std::int64_t> list_counters;
  std::uint64_t depth = 0;
  bool in_list = false;
  bool in_note = false;
  std::uint64_t paragraph_spaces_left = kMaxSpacesPerParagraph;
  std::uint64_t document_spaces_left = kMinSpacesPerDocument;
  std::uint64_t padding_cells_left = kMaxPaddingCells;
  bool padding_exhausted = false;
  // Links to "#name" met before any target of that name: settled once the body is read.
  std::uint64_t pending_links = 0;
  // Tables and frames that carry their name until the body is read: then the ones a link
  // names (as "name|table", "name|frame" or "name|graphic") get an identifier.
  std::uint64_t named_elements = 0;
  // The fragments of the links to tables and frames met so far.
  TextMap<bool> linked_elements;
  // The conversion's budget, charged for the body's XML trees, the words texts split into
  // and padded cells; past a limit the conversion adds nothing more and the body read
  // fails. Null reads without limits.
  Budget* budget = nullptr;
};

/// Appends text split into words to out, charged to the context's budget (nothing is
/// appended once it refuses).
void append_words(std::string_view text, ast::Inlines& out, ReaderContext& context);

/// Charges bytes to the context budget's document tree (a refusal stays in the budget).
void charge_tree(ReaderContext& context, std::uint64_t bytes);

/// Returns whether the context's budget has refused something: the conversion then adds
/// nothing more.
inline bool over_budget(const ReaderContext& context) {
  return context.budget != nullptr && !context.budget->ok();
}

/// Returns the identifier of a bookmark, reference mark or section name, charging the entry
/// kept for the links to it the first time the name is met as a target.
std::string target_identifier(std::string_view name, ReaderContext& context);

/// Marks a table or picture as the element named name until the body is read.
void mark_named_element(ast::Attr& attr, std::string_view name, ReaderContext& context);

/// Gives the tables and pictures that links name an identifier, and points the links to
/// bookmarks, reference marks, sections, headings, tables and frames that came before their
/// target at its identifier; links to "#name" of no target keep their URL.
void settle_links(ast::Blocks& blocks, ReaderContext& context);

/// Returns the inlines of an element's children under a format.
ast::Inlines odt_inlines(const OdtStyles& styles, const package::XmlElement& element,
                         SpanFormat format, ReaderContext& context);

/// Appends new inlines to out, merging the first of them into out's last where they join.
void append_inlines(ast::Inlines& out, ast::Inlines&& added);

/// Returns the text of every text node below element, down to kMaxOdtDepth levels.
std::string descendant_text(const package::XmlElement& element);

/// Appends at most one block for element to out.
void odt_block(const OdtStyles& styles, const package::XmlElement& element,
               ReaderContext& context, ast::Blocks& out);

/// Returns blocks with a lone Para turned into Plain.
ast::Blocks single_para_to_plain(ast::Blocks blocks);

/// Returns the blocks of the children of the element the cursor is in, read one child at a
/// time; fails on the first XML fault, or (OverBudget) once the context's budget refuses.
Result<ast::Blocks, package::XmlError> read_odt_body(const OdtStyles& styles,
                                                    package::XmlBodyCursor& cursor,
                                                    ReaderContext& context);

/// Returns the list block of a text:list element: level 1 for the outermost list, and the
/// resolved style name of the list around it (null for none).
ast::Block odt_list(const OdtStyles& styles, const package::XmlElement& list,
                    const std::string* inherited_style, std::uint64_t level,
                    ReaderContext& context);

/// Returns the table block of a table:table element; the caller counts its depth.
ast::Block odt_table(const OdtStyles& styles, const package::XmlElement& table,
                     ReaderContext& context);

}  // namespace vel::odt
