// One paragraph to one block, and the paragraph tests the block walk decides with.
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "docx/read/read.hpp"

namespace vel::docx {

using ast::Inline;
using ast::Inlines;

namespace {

// These lists are compared, ignoring ASCII case, with the names of the styles along a paragraph's
// basedOn chain, not with style ids.
constexpr std::array<std::string_view, 2> kCodeStyles = {"Source Code", "SourceCode"};
constexpr std::array<std::string_view, 1> kListParagraphStyles = {"List Paragraph"};
constexpr std::array<std::string_view, 5> kQuoteStyles = {
    "Block Text", "Quote", "Block Quote", "Block Quotation", "Intense Quote"};
constexpr std::array<std::string_view, 1> kCompactStyles = {"Compact"};

// Lowers A to Z only; every other byte, UTF-8 included, passes through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The level of a style named "heading N" (any ASCII case), or nothing.
std::optional<std::int64_t> heading_style_level(std::string_view name) {
  // Example: "Heading 2" lowers to "heading 2", and the rest after the prefix, "2", parses as 2.
  // What follows the prefix is left to parse_i64.
  const std::string lower = ascii_lower(name);
  constexpr std::string_view kPrefix = "heading ";
  if (lower.size() < kPrefix.size() || lower.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  return parse_i64(std::string_view(lower).substr(kPrefix.size()));
}

// Looks up only the paragraph's own style, without following basedOn. An unstyled paragraph looks
// up the empty id.
const StyleEntry* own_style(const DocxContext& context, const XmlElement& paragraph) {
  const std::string_view id = paragraph_style_id(paragraph);
  const auto found = context.styles.find(std::string(id));
  return found == context.styles.end() ? nullptr : &found->second;
}

// Gathers the text that heading identifiers are made from. Str, Code and Math add their text;
// spaces and breaks add one space each; Quoted, Cite, RawInline and Note add nothing, even though
// Quoted holds inlines; any other inline with an inlines member is walked.
void append_plain_text(const Inlines& inlines, std::string& out) {
  // Inline nesting is bounded by the run reader's wrapper limit, so recursion stays shallow.
  for (const Inline& inl : inlines) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, ast::Str> || std::is_same_v<T, ast::Code> ||
                        std::is_same_v<T, ast::Math>) {
            out += x.text;
          } else if constexpr (std::is_same_v<T, ast::Space> ||
                               std::is_same_v<T, ast::SoftBreak> ||
                               std::is_same_v<T, ast::LineBreak>) {
            out.push_back(' ');
          } else if constexpr (std::is_same_v<T, ast::Quoted> || std::is_same_v<T, ast::Cite> ||
                               std::is_same_v<T, ast::RawInline> || std::is_same_v<T, ast::Note>) {
            // These add nothing to an identifier.
          } else if constexpr (requires { x.inlines; }) {
            append_plain_text(x.inlines, out);
          }
        },
        inl.variant());
  }
}

bool is_white_space_only(std::string_view text) { return trim(text).empty(); }

}  // namespace

// Strings of different lengths never match. Only A to Z are folded, so other letters must match
// byte for byte.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Empty when pPr, pStyle or w:val is missing.
std::string_view paragraph_style_id(const XmlElement& paragraph) {
  const XmlElement* properties = paragraph.child("pPr");
  const XmlElement* style = properties ? properties->child("pStyle") : nullptr;
  if (!style) return {};
  return style->attr("w:val").value_or(std::string_view());
}

// Starts at the paragraph's own style and follows basedOn for at most kMaxStyleChain entries,
// which also ends any cycle. It stops at the first id not in styles, and it is empty when no
// styles were read.
std::vector<const StyleEntry*> style_chain(const DocxContext& context,
                                           const XmlElement& paragraph) {
  std::vector<const StyleEntry*> chain;
  if (context.styles.empty()) return chain;
  std::string id(paragraph_style_id(paragraph));
  while (chain.size() < kMaxStyleChain) {
    const auto found = context.styles.find(id);
    if (found == context.styles.end()) break;
    chain.push_back(&found->second);
    if (!found->second.based_on) break;
    id = *found->second.based_on;
  }
  return chain;
}

// True when any style in the chain matches any of the names, ignoring ASCII case.
bool style_chain_has_name(const DocxContext& context, const XmlElement& paragraph,
                          std::span<const std::string_view> names) {
  for (const StyleEntry* style : style_chain(context, paragraph)) {
    for (std::string_view name : names) {
      if (eq_ignore_ascii_case(style->name, name)) return true;
    }
  }
  return false;
}

// The nearest style in the chain with a "heading N" name decides. A style based on "heading 1" but
// named otherwise therefore still gives level 1.
std::optional<std::int64_t> heading_level(const DocxContext& context,
                                          const XmlElement& paragraph) {
  for (const StyleEntry* style : style_chain(context, paragraph)) {
    if (auto level = heading_style_level(style->name)) return level;
  }
  return std::nullopt;
}

// Only the paragraph's own style counts here, not its basedOn chain.
bool is_caption_paragraph(const DocxContext& context, const XmlElement& element) {
  if (element.name != "p") return false;
  const StyleEntry* style = own_style(context, element);
  if (!style) return false;
  const std::string lower = ascii_lower(style->name);
  return lower == "caption" || lower == "table caption" || lower == "image caption";
}

// Returns 0 for a definition term, 1 for a definition, and 2 for anything else, non-paragraphs
// included. The nearest style in the chain that matches either name decides.
int definition_kind(const DocxContext& context, const XmlElement& element) {
  if (element.name != "p") return 2;
  for (const StyleEntry* style : style_chain(context, element)) {
    if (eq_ignore_ascii_case(style->name, "Definition Term")) return 0;
    if (eq_ignore_ascii_case(style->name, "Definition")) return 1;
  }
  return 2;
}

// Reads the inlines with a separate trial state, so identifiers, bookmarks and counters in the
// caller's state are left untouched; its charges still go to the context budget. True only when
// the result is exactly one Image.
bool is_table_or_image_paragraph(const DocxContext& context, const XmlElement& element) {
  if (element.name == "tbl") return true;
  if (element.name != "p") return false;
  DocxReadState trial;
  trial.trial = true;
  const Inlines inlines = read_inlines(context, element, trial);
  return inlines.size() == 1 && std::holds_alternative<ast::Image>(inlines.front());
}

// True only when pBdr has exactly one element child and that child is bottom; a top border plus a
// bottom border gives false.
bool has_single_bottom_border(const XmlElement& paragraph) {
  const XmlElement* properties = paragraph.child("pPr");
  const XmlElement* borders = properties ? properties->child("pBdr") : nullptr;
  if (!borders) return false;
  const XmlElement* only = nullptr;
  for (const auto& node : borders->children) {
    if (const XmlElement* child = node.element()) {
      if (only) return false;
      only = child;
    }
  }
  return only && only->name == "bottom";
}

namespace {

// The one child element of an element, or null when it has none or several.
const XmlElement* only_child(const XmlElement& element) {
  const XmlElement* only = nullptr;
  for (const auto& node : element.children) {
    if (const XmlElement* child = node.element()) {
      if (only) return nullptr;
      only = child;
    }
  }
  return only;
}

}  // namespace

// Two shapes count as a rule. One is a paragraph whose only element is pPr, holding only pBdr,
// which holds only bottom. The other is a paragraph whose only element is a run holding only pict,
// which holds only rect. Any extra element at any step gives false.
bool is_rule_paragraph(const XmlElement& paragraph) {
  const XmlElement* only = only_child(paragraph);
  if (!only) return false;
  if (only->name == "pPr") {
    const XmlElement* borders = only_child(*only);
    if (!borders || borders->name != "pBdr") return false;
    const XmlElement* bottom = only_child(*borders);
    return bottom && bottom->name == "bottom";
  }
  if (only->name == "r") {
    const XmlElement* picture = only_child(*only);
    if (!picture || picture->name != "pict") return false;
    const XmlElement* shape = only_child(*picture);
    return shape && shape->name == "rect";
  }
  return false;
}

bool has_numbering(const XmlElement& paragraph) {
  const XmlElement* properties = paragraph.child("pPr");
  return properties && properties->child("numPr");
}

// Without a budget in the context, nothing is measured or charged. Otherwise mark records the
// budget before reading, and settle charges the built inlines, failing the read when over.
Inlines read_inlines(const DocxContext& context, const XmlElement& element,
                     DocxReadState& state) {
  // The words were charged as their texts were split and notes as they were copied; the
  // rest of what the paragraph holds (tabs, breaks, symbols, links, images, formatting) is
  // charged once it is built.
  std::optional<ast::TreeMark> mark;
  if (context.budget != nullptr) mark.emplace(*context.budget);
  InlineChunks chunks;
  read_run_inlines(context, element, chunks, state);
  Inlines inlines = combine_inlines(std::move(chunks));
  if (mark && !mark->settle(inlines)) fail_over_budget(context, state);
  return inlines;
}

std::string inline_plain_text(const Inlines& inlines) {
  std::string out;
  append_plain_text(inlines, out);
  return out;
}

std::string heading_identifier(const Inlines& inlines) {
  // The slug of the plain text; callers pass it to claim_identifier to make it unique.
  return ast::slugify(inline_plain_text(inlines));
}

// Reads only the run's direct t, br and tab children, with br as a newline and tab as a tab
// character. Any other run child adds nothing.
std::string run_plain_text(const XmlElement& run) {
  std::string out;
  for (const auto& node : run.children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    if (child->name == "t") {
      out += child->text();
    } else if (child->name == "br") {
      out.push_back('\n');
    } else if (child->name == "tab") {
      out.push_back('\t');
    }
  }
  return out;
}

// Walks all descendants depth-first, pushing children in reverse so that they pop in document
// order. The text of every t element is concatenated, and t elements are not searched further.
std::string read_math_text(const XmlElement& element) {
  std::string out;
  std::vector<const XmlElement*> stack;
  for (auto it = element.children.rbegin(); it != element.children.rend(); ++it) {
    if (const XmlElement* child = it->element()) stack.push_back(child);
  }
  while (!stack.empty()) {
    const XmlElement* current = stack.back();
    stack.pop_back();
    if (current->name == "t") {
      out += current->text();
      continue;
    }
    for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) {
      if (const XmlElement* child = it->element()) stack.push_back(child);
    }
  }
  return out;
}

// Gathers p and tbl children in order, descending into the sdtContent of each sdt. Past
// kMaxDocxDepth levels of nesting, the contents are not collected.
void collect_block_elements(const XmlElement& container, std::size_t depth, ElementRefs& out) {
  if (depth > kMaxDocxDepth) return;
  for (const auto& node : container.children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    if (child->name == "p" || child->name == "tbl") {
      out.push_back(child);
    } else if (child->name == "sdt") {
      if (const XmlElement* content = child->child("sdtContent")) {
        collect_block_elements(*content, depth + 1, out);
      }
    }
  }
}

std::optional<ast::Block> read_paragraph(const DocxContext& context, const XmlElement& paragraph,
                                         DocxReadState& state) {
  // Paragraphs without a heading level in their style chain go to paragraph_to_block.
  const auto level = heading_level(context, paragraph);
  if (!level) return paragraph_to_block(context, paragraph, state);
  Inlines inlines = read_inlines(context, paragraph, state);
  ast::Attr attr;
  // The first bookmark names the heading. Later ones stay where they are, as in any other
  // paragraph, so that links to them still find them (those no link names go later).
  const auto anchor = std::find_if(inlines.begin(), inlines.end(), is_anchor_span);
  if (anchor != inlines.end()) {
    attr.identifier = std::move(std::get<ast::Span>(anchor->variant()).attr->identifier);
    // The bookmark's name is kept as it is and only marked used, so a later heading whose slug
    // equals it gets a suffix.
    state.used_identifiers.insert(attr.identifier);
    inlines.erase(anchor);
  } else {
    attr.identifier = claim_identifier(state, heading_identifier(inlines));
  }
  // The heading, its attributes (a box of their own), and its identifier, which the set of
  // claimed ones holds too in an entry of its own.
  charge_tree(context, state, 2 * kTreeNodeBytes + sizeof(ast::Attr) + 2 * attr.identifier.size());
  // A heading whose own style name is not "heading N" gets that name as a class, with each
  // white-space character turned into a hyphen, so "My Title" gives "My-Title". A heading with no
  // own style found gets no class.
  if (const StyleEntry* style = own_style(context, paragraph)) {
    if (!heading_style_level(style->name)) {
      std::string name;
      std::size_t pos = 0;
      while (pos < style->name.size()) {
        const std::size_t start = pos;
        // next_char moves pos past one character, and a character that is not white space is
        // copied as all the bytes it spans.
        if (is_white_space_char(next_char(style->name, pos))) {
          name.push_back('-');
        } else {
          name.append(style->name, start, pos - start);
        }
      }
      attr.classes.push_back(std::move(name));
    }
  }
  return ast::Block{ast::Header{*level, std::move(attr), std::move(inlines)}};
}

std::optional<ast::Block> paragraph_to_block(const DocxContext& context,
                                             const XmlElement& paragraph, DocxReadState& state) {
  // A code style turns the paragraph into a code block of the runs' raw text, joined without
  // separators; formatting and any other inline structure are dropped.
  if (style_chain_has_name(context, paragraph, kCodeStyles)) {
    std::string text;
    ast::Attr attr;
    for (const auto& node : paragraph.children) {
      const XmlElement* child = node.element();
      if (child && child->name == "r") {
        text += run_plain_text(*child);
      } else if (child && child->name == "bookmarkStart") {
        // As in a heading, the first bookmark names the block; links to any lead to it.
        const auto name = bookmark_name(*child);
        if (!name) continue;
        // The first bookmark's name, made unique, becomes the block's identifier. Every bookmark
        // name maps to that identifier in bookmark_map, so links to any of them lead to this
        // block.
        if (attr.identifier.empty()) attr.identifier = claim_identifier(state, std::string(*name));
        state.bookmark_map.insert_or_assign(std::string(*name), attr.identifier);
        charge_tree(context, state, 2 * (name->size() + attr.identifier.size()));
      }
    }
    // Charged once the text is complete: one node, the attributes and the text bytes.
    charge_tree(context, state, kTreeNodeBytes + sizeof(ast::Attr) + text.size());
    return ast::Block{ast::CodeBlock{std::move(attr), std::move(text)}};
  }
  // A paragraph with nothing left after trim_inline_breaks yields no block.
  Inlines inlines = trim_inline_breaks(read_inlines(context, paragraph, state));
  if (inlines.empty()) return std::nullopt;
  charge_tree(context, state, 2 * kTreeNodeBytes);  // the paragraph, and a quote around it
  const auto quote = [&] {
    ast::Blocks blocks;
    blocks.push_back(ast::Para{std::move(inlines)});
    return ast::Block{ast::BlockQuote{std::move(blocks)}};
  };
  // A left indent of at least 1 makes a block quote, unless the paragraph is numbered or has a
  // list paragraph style in its chain. For example, w:left 720 quotes, while 0 or an unparsable
  // value does not.
  const XmlElement* properties = paragraph.child("pPr");
  if (properties && !properties->child("numPr")) {
    if (const XmlElement* indent = properties->child("ind")) {
      const auto left = indent->attr("w:left");
      const auto value = left ? parse_i64(*left) : std::nullopt;
      if (value && *value >= 1 &&
          !style_chain_has_name(context, paragraph, kListParagraphStyles)) {
        return quote();
      }
    }
  }
  // The checks run in order: indent, then quote styles, then Compact as Plain, and otherwise a
  // Para.
  if (style_chain_has_name(context, paragraph, kQuoteStyles)) return quote();
  if (style_chain_has_name(context, paragraph, kCompactStyles)) {
    return ast::Block{ast::Plain{std::move(inlines)}};
  }
  return ast::Block{ast::Para{std::move(inlines)}};
}

// True when every element child is pPr, proofErr, or a run whose children other than rPr are all t
// elements holding only white space. A paragraph with no children is empty too, while any break,
// tab or other run child makes it non-empty.
bool is_empty_paragraph(const XmlElement& paragraph) {
  for (const auto& node : paragraph.children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    if (child->name == "pPr" || child->name == "proofErr") continue;
    if (child->name != "r") return false;
    for (const auto& run_node : child->children) {
      const XmlElement* part = run_node.element();
      if (!part || part->name == "rPr") continue;
      if (part->name != "t" || !is_white_space_only(part->text())) return false;
    }
  }
  return true;
}

}  // namespace vel::docx
