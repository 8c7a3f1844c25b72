// Inline content of paragraphs: runs with their formatting, hyperlinks, math zones,
// bookmarks, images and note references.
#include <limits>
#include <utility>

#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "core/utf8.hpp"
#include "docx/read/read.hpp"

namespace vel::docx {

using ast::Inline;
using ast::Inlines;

namespace {

// English Metric Units per inch, the unit of drawing extents.
constexpr double kEmuPerInch = 914400;

// Maps the part being read to its relationships: part_kind 1 (footnotes) and 2 (endnotes) are set
// by read_note_reference. An empty note map falls back to the document's relationships, so ids
// inside notes still resolve.
const RelationshipMap& relationships(const DocxContext& context, const DocxReadState& state) {
  if (state.part_kind == 1 && !context.footnote_relationships.empty()) {
    return context.footnote_relationships;
  }
  if (state.part_kind == 2 && !context.endnote_relationships.empty()) {
    return context.endnote_relationships;
  }
  return context.document_relationships;
}

// Returns nullptr for an unknown id; otherwise returns a pointer into the context's map.
const std::string* find_relationship(const DocxContext& context, const DocxReadState& state,
                                     std::string_view id) {
  const RelationshipMap& map = relationships(context, state);
  const auto found = map.find(std::string(id));
  return found == map.end() ? nullptr : &found->second;
}

// A toggle property is on unless its value says off in one of the three spellings.
bool toggle_on(const XmlElement* properties, std::string_view name) {
  // No properties or no such child means off. A child without w:val is on: <w:b/> turns bold on,
  // and <w:b w:val='false'/> turns it off.
  if (!properties) return false;
  const XmlElement* toggle = properties->child(name);
  if (!toggle) return false;
  const auto value = toggle->attr("w:val");
  return !(value && (*value == "0" || *value == "none" || *value == "false"));
}

// Pushes an entry with only its kind set and a default attr.
void push_entry(FormatStack& stack, FormatKind kind) {
  FormatEntry entry;
  entry.kind = kind;
  stack.push_back(std::move(entry));
}

// Only the two exact values push an entry; a missing vertAlign or w:val, or any other value,
// pushes nothing.
void push_vertical_alignment(const XmlElement& properties, FormatStack& stack) {
  const XmlElement* align = properties.child("vertAlign");
  if (!align) return;
  const auto value = align->attr("w:val");
  if (value == "superscript") push_entry(stack, FormatKind::Superscript);
  if (value == "subscript") push_entry(stack, FormatKind::Subscript);
}

// Entries are pushed in a fixed order whatever the XML order of the rPr children is, so
// wrap_inlines always sees the same stack for the same set of properties.
FormatStack run_formatting(const XmlElement& properties) {
  FormatStack stack;
  if (toggle_on(&properties, "i")) push_entry(stack, FormatKind::Emph);
  if (toggle_on(&properties, "b")) push_entry(stack, FormatKind::Strong);
  if (toggle_on(&properties, "smallCaps")) push_entry(stack, FormatKind::SmallCaps);
  if (toggle_on(&properties, "strike")) push_entry(stack, FormatKind::Strikeout);
  if (toggle_on(&properties, "u")) push_entry(stack, FormatKind::Underline);
  push_vertical_alignment(properties, stack);
  // Any value but "none" marks the run, a missing w:val included, because an absent attribute
  // never equals "none".
  if (const XmlElement* highlight = properties.child("highlight")) {
    if (highlight->attr("w:val") != "none") {
      FormatEntry entry;
      entry.kind = FormatKind::Span;
      entry.attr.classes.push_back("mark");
      stack.push_back(std::move(entry));
    }
  }
  return stack;
}

// Looks only at the run's own rStyle, with no basedOn walk, and its name must equal "verbatim
// char" ignoring ASCII case. A document with no styles never has code runs.
bool is_code_run(const DocxContext& context, const XmlElement* properties) {
  if (!properties || context.styles.empty()) return false;
  const XmlElement* style = properties->child("rStyle");
  if (!style) return false;
  const auto id = style->attr("w:val");
  if (!id) return false;
  const auto found = context.styles.find(std::string(*id));
  return found != context.styles.end() && eq_ignore_ascii_case(found->second.name, "verbatim char");
}

// w:char is parsed as hex, e.g. "41" → 0x41 → "A" in UTF-8. Values above 0x10FFFF or in the
// surrogate range D800–DFFF drop the symbol without failing.
void append_symbol(const XmlElement& symbol, Inlines& out) {
  const auto code = symbol.attr("w:char");
  if (!code) return;
  const auto value = parse_u64(*code, 16);
  if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return;
  std::string text;
  append_utf8(text, static_cast<char32_t>(*value));
  ast::text_to_inlines(text, out);
}

// Takes the first blip below the drawing and its r:embed, or else the r:embed of an svgBlip under
// that blip. The id is resolved in the current part's relationships, and with no blip, id or
// target there is no image. docPr gives the alt text (descr) and the title.
std::optional<Inline> read_drawing(const DocxContext& context, const XmlElement& drawing,
                                   const DocxReadState& state) {
  const XmlElement* blip = find_descendant(drawing, "blip");
  if (!blip) return std::nullopt;
  auto id = blip->attr("r:embed");
  if (!id) {
    if (const XmlElement* svg = find_descendant(*blip, "svgBlip")) id = svg->attr("r:embed");
  }
  if (!id) return std::nullopt;
  const std::string* target = find_relationship(context, state, *id);
  if (!target) return std::nullopt;
  std::string description;
  std::string title;
  if (const XmlElement* doc_pr = find_descendant(drawing, "docPr")) {
    description = std::string(doc_pr->attr("descr").value_or(""));
    title = std::string(doc_pr->attr("title").value_or(""));
  }
  ast::Attr attr;
  if (const XmlElement* extent = find_descendant(drawing, "extent")) {
    // Extents are in EMU, e.g. cx 1828800 / 914400 = 2 inches. A value that does not parse is
    // skipped, so an image may carry only width or only height.
    for (const auto& [name, key] : {std::pair{"cx", "width"}, std::pair{"cy", "height"}}) {
      const auto text = extent->attr(name);
      if (!text) continue;
      if (const auto value = parse_decimal(*text)) {
        attr.attributes.emplace_back(key, inch_text(*value / kEmuPerInch));
      }
    }
  }
  Inlines alternative;
  ast::text_to_inlines(description, alternative);
  return Inline{ast::Image{Box<ast::Attr>(std::move(attr)), std::move(alternative),
                           Box<ast::Target>(ast::Target{*target, std::move(title)})}};
}

// Appends one chunk per run: the run's inlines wrapped in its formatting, or nothing when the run
// yields no inlines. A failure returns at once, so a partial run is never pushed.
void read_run(const DocxContext& context, const XmlElement& run, InlineChunks& chunks,
              DocxReadState& state) {
  const XmlElement* properties = run.child("rPr");
  Inlines inlines;
  FormatStack stack;
  // A code run becomes a single Code of its plain text and keeps only the vertical alignment
  // formatting. is_code_run is false when properties is null, so properties is set on this branch.
  if (is_code_run(context, properties)) {
    std::string text = run_plain_text(run);
    if (text.empty()) return;
    inlines.push_back(ast::Code{Box<ast::Attr>(), std::move(text)});
    push_vertical_alignment(*properties, stack);
  } else {
    for (const auto& node : run.children) {
      const XmlElement* child = node.element();
      if (!child) continue;
      const std::string& name = child->name;
      if (name == "t") {
        // append_words also charges the budget, which is why failure is checked straight after.
        append_words(context, child->text(), inlines, state);
        if (state.failure) return;
      } else if (name == "br") {
        inlines.push_back(ast::LineBreak{});
      } else if (name == "tab") {
        // A tab becomes a Space inline here, while run_plain_text gives a tab character for code
        // runs.
        inlines.push_back(ast::Space{});
      } else if (name == "sym") {
        append_symbol(*child, inlines);
      } else if (name == "softHyphen") {
        ast::text_to_inlines("\u00AD", inlines);
      } else if (name == "noBreakHyphen") {
        ast::text_to_inlines("\u2011", inlines);
      } else if (name == "drawing") {
        if (auto image = read_drawing(context, *child, state)) {
          // Every drawing copies its relationship's target, however long.
          charge_tree(context, state,
                      std::get<ast::Image>(image->variant()).target->url.size());
          if (state.failure) return;
          inlines.push_back(std::move(*image));
        }
      } else if (name == "footnoteReference" || name == "endnoteReference") {
        const bool footnote = name == "footnoteReference";
        // With no notes part the index stays null and read_note_reference yields nothing.
        const XmlElement* root = footnote ? (context.footnotes ? &*context.footnotes : nullptr)
                                          : (context.endnotes ? &*context.endnotes : nullptr);
        const NoteIndex* index =
            root ? (footnote ? &context.footnote_index : &context.endnote_index) : nullptr;
        if (auto note = read_note_reference(context, *child, index,
                                            footnote ? "footnote" : "endnote", state)) {
          inlines.push_back(std::move(*note));
        }
        // Checked even when no note came back, since read_note_reference returns nothing whenever
        // it records a failure.
        if (state.failure) return;
      }
    }
    // The formatting applies to all of the run's inlines; a run without rPr gets an empty stack.
    if (properties) stack = run_formatting(*properties);
  }
  if (inlines.empty()) return;
  chunks.push_back(wrap_inlines(stack, std::move(inlines)));
}

// A relationship target gets "#anchor" appended when w:anchor is also present, and w:anchor alone
// gives "#anchor". With neither, the element and its content are skipped. The children are read
// like any inline content and merged into a single Link chunk.
void read_hyperlink(const DocxContext& context, const XmlElement& link, InlineChunks& chunks,
                    DocxReadState& state) {
  const auto id = link.attr("r:id");
  const auto anchor = link.attr("w:anchor");
  if (!id && !anchor) return;
  std::string url;
  if (id) {
    if (const std::string* target = find_relationship(context, state, *id)) {
      // Every hyperlink copies its relationship's target, however long.
      charge_tree(context, state, target->size());
      if (state.failure) return;
      url = *target;
      if (anchor) {
        url.push_back('#');
        url += *anchor;
      }
    }
  } else {
    url = "#" + std::string(*anchor);
  }
  InlineChunks inner;
  read_run_inlines(context, link, inner, state);
  Inlines content = combine_inlines(std::move(inner));
  Inlines chunk;
  chunk.push_back(ast::Link{Box<ast::Attr>(), std::move(content),
                            Box<ast::Target>(ast::Target{std::move(url), ""})});
  chunks.push_back(std::move(chunk));
}

// Claims a unique identifier from the name and records name → identifier in bookmark_map for
// rewrite_bookmark_links. It then emits an empty "anchor" Span, which drop_unreferenced_anchors
// may remove later.
void read_bookmark(const XmlElement& bookmark, InlineChunks& chunks, DocxReadState& state) {
  const auto name = bookmark_name(bookmark);
  if (!name) return;
  // Bookmarks starting at one place share the anchor already there.
  if (!chunks.empty() && chunks.back().size() == 1 && is_anchor_span(chunks.back().front())) {
    const auto& span = std::get<ast::Span>(chunks.back().front().variant());
    state.bookmark_map.insert_or_assign(std::string(*name), span.attr->identifier);
    return;
  }
  std::string identifier = claim_identifier(state, std::string(*name));
  state.bookmark_map.insert_or_assign(std::string(*name), identifier);
  ast::Attr attr;
  attr.identifier = std::move(identifier);
  attr.classes.push_back("anchor");
  Inlines chunk;
  chunk.push_back(ast::Span{Box<ast::Attr>(std::move(attr)), {}});
  chunks.push_back(std::move(chunk));
}

}  // namespace

std::optional<std::string_view> bookmark_name(const XmlElement& bookmark) {
  const auto name = bookmark.attr("w:name");
  // Word keeps its last editing position in this one; nothing links to it.
  if (!name || *name == "_GoBack") return std::nullopt;
  return name;
}

// Records an OverBudget failure from the budget's overrun, only when no failure is set yet, so the
// first failure is kept. Without a budget or an overrun it does nothing.
void fail_over_budget(const DocxContext& context, DocxReadState& state) {
  if (!state.failure && context.budget != nullptr && context.budget->overrun()) {
    state.failure = DocxError(package::over_budget(*context.budget->overrun()));
  }
}

// Callers check state.failure afterwards; with no budget nothing is charged.
void charge_tree(const DocxContext& context, DocxReadState& state, std::uint64_t bytes) {
  if (context.budget != nullptr && !context.budget->charge(BudgetItem::DocumentTree, bytes)) {
    fail_over_budget(context, state);
  }
}

// Splits text into inlines, charging the budget when there is one; a refused charge becomes a
// failure in state.
void append_words(const DocxContext& context, std::string_view text, ast::Inlines& out,
                  DocxReadState& state) {
  if (context.budget == nullptr) {
    ast::text_to_inlines(text, out);
  } else if (!ast::text_to_inlines(text, out, *context.budget)) {
    fail_over_budget(context, state);
  }
}

// state.failure is checked before each child, so a failure anywhere stops the walk. Elements not
// named here (e.g. proofErr, bookmarkEnd) are ignored. ins, sdt, sdtContent and smartTag are read
// through as if their children stood here.
void read_run_inlines(const DocxContext& context, const XmlElement& element, InlineChunks& chunks,
                      DocxReadState& state) {
  for (const auto& node : element.children) {
    if (state.failure) return;
    const XmlElement* child = node.element();
    if (!child) continue;
    const std::string& name = child->name;
    if (name == "r") {
      read_run(context, *child, chunks, state);
    } else if (name == "oMath") {
      Inlines chunk;
      // The math zone is kept as the plain text of its t elements, with no conversion.
      chunk.push_back(ast::Math{ast::MathType::InlineMath, read_math_text(*child)});
      chunks.push_back(std::move(chunk));
    } else if (name == "bookmarkStart") {
      read_bookmark(*child, chunks, state);
    } else if (name == "hyperlink" || name == "ins" || name == "sdt" || name == "sdtContent" ||
               name == "smartTag") {
      // Each part is bounded by the XML depth, but a note read from inside wrappers starts
      // again at the top of its part: the count runs across note reads.
      if (state.wrapper_depth >= kMaxWrapperDepth) continue;
      ++state.wrapper_depth;
      if (name == "hyperlink") {
        read_hyperlink(context, *child, chunks, state);
      } else {
        read_run_inlines(context, *child, chunks, state);
      }
      --state.wrapper_depth;
    }
  }
}

std::optional<Inline> read_note_reference(const DocxContext& context, const XmlElement& reference,
                                          const NoteIndex* notes, std::string_view kind,
                                          DocxReadState& state) {
  // No id, no index (no notes part) or an unknown id all give no inline.
  const auto id = reference.attr("w:id");
  if (!id || !notes) return std::nullopt;
  const auto found = notes->find(*id);
  if (found == notes->end()) return std::nullopt;
  // The key joins kind and id, e.g. "footnote1", so footnote 1 and endnote 1 are told apart.
  std::string key = std::string(kind) + std::string(*id);
  // A note that is being read, such as one referring to itself, yields nothing, which ends the
  // cycle.
  if (state.notes_in_progress.count(key)) return std::nullopt;
  // A trial read returns an empty Note and charges nothing, leaving note_read_total untouched.
  if (state.trial) return Inline{ast::Note{}};

  // Every reference reads its note again, so reads are charged what they walk, under the
  // same limit as the archive's declared content.
  const std::uint64_t size = found->second.size;
  // Saturating addition: the total sticks at the uint64 maximum instead of wrapping. Example: with
  // a limit of 100, a note of size 60 read twice gives 60 and then 120, which fails on the second
  // reference.
  state.note_read_total = size > std::numeric_limits<std::uint64_t>::max() - state.note_read_total
                              ? std::numeric_limits<std::uint64_t>::max()
                              : state.note_read_total + size;
  if (state.note_read_total > context.note_read_limit) {
    state.failure = DocxError(package::too_large(
        {state.note_read_total, context.note_read_limit, package::TooLarge::Counted::NoteReads}));
    return std::nullopt;
  }

  // part_kind is switched so relationship lookups inside the note use the note part's map, then
  // restored along with notes_in_progress before the failure check. Lists are off inside notes.
  state.notes_in_progress.insert(key);
  const std::uint8_t saved_kind = state.part_kind;
  state.part_kind = kind == "footnote" ? 1 : 2;
  ElementRefs elements;
  collect_block_elements(*found->second.element, 0, elements);
  ast::Blocks blocks = read_blocks(context, elements, state, false);
  state.part_kind = saved_kind;
  state.notes_in_progress.erase(key);
  if (state.failure) return std::nullopt;
  // The note's cost is charged to the note budget. An OverBudget cap becomes the budget's overrun
  // failure, and any other cap is recorded as the error.
  if (!state.note_budget.charge(ast::note_cost(blocks))) {
    if (state.note_budget.passed() == ast::NoteCap::OverBudget) {
      fail_over_budget(context, state);
    } else {
      state.failure = DocxError(state.note_budget.passed());
    }
    return std::nullopt;
  }
  return Inline{ast::Note{std::move(blocks)}};
}

const XmlElement* find_descendant(const XmlElement& element, std::string_view name) {
  // Children in reverse onto the stack, so they come off in document order.
  std::vector<const XmlElement*> stack{&element};
  while (!stack.empty()) {
    const XmlElement* current = stack.back();
    stack.pop_back();
    if (current != &element && current->name == name) return current;
    for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) {
      if (const XmlElement* child = it->element()) stack.push_back(child);
    }
  }
  return nullptr;
}

// Zero and magnitudes in [0.1, 1e7) are written positionally. Other values take the first digit,
// the remaining digits after a point and an exponent, so 0.05 lies below 0.1 and gives "5e-2in".
std::string inch_text(double inches) {
  const ShortestDouble d = shortest_double(inches);
  std::string out;
  if (d.negative) out.push_back('-');
  // The sign is already written from d.negative; the magnitude only chooses the form.
  const double magnitude = inches < 0 ? -inches : inches;
  if (inches == 0 || (magnitude >= 0.1 && magnitude < 10000000)) {
    append_positional(d, out);
  } else {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    out.push_back('e');
    out += std::to_string(d.exponent);
  }
  out += "in";
  return out;
}

}  // namespace vel::docx
