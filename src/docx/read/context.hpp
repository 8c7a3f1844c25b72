#pragma once
// What every part of the DOCX reader shares: the read-only context built from the package's
// parts, and the mutable state threaded through the body, note, list and table readers.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/note_budget.hpp"
#include "docx/error.hpp"
#include "package/xml.hpp"

namespace vel::docx {

using package::XmlElement;

/// Relationship Id to Target, both as written.
using RelationshipMap = std::unordered_map<std::string, std::string>;

/// One style of the styles part.
struct StyleEntry {
  std::string name;
  std::optional<std::string> based_on;
};

/// The page text width, in twips, when the section properties do not give one.
inline constexpr double kTextWidthDefault = 9360;

/// A note of a notes part, found once, with what reading it costs.
struct NoteEntry {
  const XmlElement* element = nullptr;
  // Elements plus bytes of text below the note: each read of the note is charged this, so a
  // note read from many references costs what copying it would.
  std::uint64_t size = 0;
};

/// The notes of one kind by their id text; the first note of an id wins.
using NoteIndex = std::unordered_map<std::string_view, NoteEntry>;

/// The numbering part, indexed once so that each list item is looked up in constant time;
/// the first element of an id wins everywhere.
struct NumberingIndex {
  struct Instance {
    std::optional<std::string_view> abstract_id;  // w:val of the first abstractNumId
    // The first lvlOverride of each level.
    std::unordered_map<std::uint64_t, const XmlElement*> overrides;
  };
  std::unordered_map<std::string_view, Instance> instances;  // num by w:numId
  // abstractNum by w:abstractNumId: the first lvl of each level.
  std::unordered_map<std::string_view, std::unordered_map<std::uint64_t, const XmlElement*>>
      definitions;
};

/// The read-only reader context.
struct DocxContext {
  std::optional<XmlElement> numbering;
  RelationshipMap document_relationships;
  RelationshipMap footnote_relationships;
  RelationshipMap endnote_relationships;
  std::optional<XmlElement> footnotes;
  std::optional<XmlElement> endnotes;
  std::unordered_map<std::string, StyleEntry> styles;
  double text_width = kTextWidthDefault;

  // Indexes over the parts above, built once so that each lookup is constant time.
  NoteIndex footnote_index;
  NoteIndex endnote_index;
  NumberingIndex numbering_index;
  // The guard's limit for this archive: what all note reads together may cost.
  std::uint64_t note_read_limit = 0;
  // The conversion's budget: charged for the body's XML trees, the words texts split into
  // (trial reads included: they build as much), note copies and padded cells. Null reads
  // without limits.
  Budget* budget = nullptr;
};

/// Open wrapper elements (hyperlink, ins, sdt, sdtContent, smartTag) a run reader enters,
/// across note reads: each part alone is bounded by the XML depth, but chained notes are not.
inline constexpr std::uint64_t kMaxWrapperDepth = 256;

/// Open block sequences (body, note bodies, table cells); a deeper one reads as empty.
inline constexpr std::uint64_t kMaxBlockDepth = 64;

/// Empty cells that fitting table rows to their grid may add in one document, as in the ODT
/// reader: a grid of many columns over many empty rows would otherwise ask for their product
/// from a few bytes. Once spent, rows keep the cells they have.
inline constexpr std::uint64_t kMaxPaddingCells = 1000000;

/// The last number given per list level and numbering instance. Kept by level, so clearing
/// the levels deeper than one drops whole levels without looking at the others.
using ListCounters = std::map<std::uint64_t, std::unordered_map<std::string, std::int64_t>>;

/// The mutable reader state.
struct DocxReadState {
  std::unordered_set<std::string> used_identifiers;
  std::unordered_map<std::string, std::uint64_t> identifier_suffixes;
  ListCounters list_counters;
  std::unordered_map<std::string, std::string> bookmark_map;
  std::unordered_set<std::string> notes_in_progress;
  std::uint64_t depth = 0;
  std::uint8_t part_kind = 0;  // 0 document, 1 footnote, 2 endnote

  std::uint64_t wrapper_depth = 0;
  // A trial read (is_table_or_image_paragraph) gives a note reference whose note exists an
  // empty Note without reading it: the answer is the same and no note recurses.
  bool trial = false;
  ast::NoteBudget note_budget;
  std::uint64_t note_read_total = 0;
  std::uint64_t padding_left = kMaxPaddingCells;  // empty cells table rows may still get
  // The first failure met while reading; once set, nothing more is read.
  std::optional<DocxError> failure;
};

/// Records the conversion budget's overrun as the read's failure, unless one came first.
void fail_over_budget(const DocxContext& context, DocxReadState& state);

/// Charges bytes to the conversion budget's document tree; on a refusal records the failure.
void charge_tree(const DocxContext& context, DocxReadState& state, std::uint64_t bytes);

/// Appends text split into words, charged to the conversion's budget; on a refusal appends
/// nothing and records the failure.
void append_words(const DocxContext& context, std::string_view text, ast::Inlines& out,
                  DocxReadState& state);

/// Returns an identifier not given out before (base, then base-1, base-2, ...), recorded.
std::string claim_identifier(DocxReadState& state, const std::string& base);

/// Returns the next number of a list level (its counter + 1, saturating, or start) and
/// records it; clears the counters of every deeper level.
std::int64_t next_list_number(DocxReadState& state, const std::string& num_id,
                              std::uint64_t level, std::int64_t start);

}  // namespace vel::docx
