// Block conversion: the children of the body and of every element that holds blocks.
#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "ast/helpers.hpp"
#include "ast/note_budget.hpp"
#include "html/read/internal.hpp"
#include "html/read/walk.hpp"

namespace vel::html::read {
namespace {

using namespace vel::ast;

constexpr std::array<std::string_view, 23> kBlockElements = {
    "p",     "h1",     "h2",    "h3",     "h4",     "h5",      "h6",      "ul",
    "ol",    "dl",     "hr",    "pre",    "div",    "nav",     "main",    "table",
    "aside", "figure", "header", "footer", "section", "article", "blockquote"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (const std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// Elements skipped with their content when `epub:type` marks them as a title page.
constexpr std::array<std::string_view, 11> kTitlePageElements = {
    "dl", "hr", "main", "ol", "p", "pre", "section", "ul", "div", "blockquote", "figure"};

// Formatting elements that hold blocks are read as their blocks.
constexpr std::array<std::string_view, 5> kStrikeLike = {"s", "u", "strike", "del", "ins"};

bool has_block_child(const Document& dom, NodeId node) {
  for (const NodeId child : element_children(dom, node)) {
    if (is_block_element(element_name(dom, child))) return true;
  }
  return false;
}

void flush_inlines(Inlines& pending, Blocks& out) {
  trim_inlines(pending);
  merge_inlines(pending);
  drop_space_after_line_break(pending);
  if (!pending.empty()) out.emplace_back(Plain{std::move(pending)});
  pending.clear();
}

bool causes_promotion(const Block& block, ChildMode mode) {
  if (std::holds_alternative<OrderedList>(block) || std::holds_alternative<BulletList>(block)) {
    return mode == ChildMode::Body;
  }
  return std::holds_alternative<Para>(block) || std::holds_alternative<LineBlock>(block) ||
         std::holds_alternative<CodeBlock>(block) || std::holds_alternative<RawBlock>(block) ||
         std::holds_alternative<BlockQuote>(block) ||
         std::holds_alternative<DefinitionList>(block) || std::holds_alternative<Header>(block);
}

void promote(Blocks& blocks, ChildMode mode) {
  if (mode == ChildMode::Keep) return;
  bool promote = false;
  for (const Block& block : blocks) promote = promote || causes_promotion(block, mode);
  if (!promote) return;
  for (Block& block : blocks) {
    if (auto* plain = std::get_if<Plain>(&block)) block = Para{std::move(plain->inlines)};
  }
}

// ---- Header identifiers ------------------------------------------------------------------

// The plain text an identifier is made from: unlike stringify_inlines, quotations,
// citations and math give nothing.
void identifier_text(const Inlines& inlines, std::string& out) {
  // Explicit work list: the inlines nest as deep as the nesting limit lets them.
  std::vector<std::pair<const Inlines*, std::size_t>> stack{{&inlines, 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index == list->size()) {
      stack.pop_back();
      continue;
    }
    const Inline& inline_ = (*list)[index++];
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Code>) {
            out += node.text;
          } else if constexpr (std::is_same_v<T, Space> || std::is_same_v<T, SoftBreak> ||
                               std::is_same_v<T, LineBreak>) {
            out.push_back(' ');
          } else if constexpr (std::is_same_v<T, Emph> || std::is_same_v<T, Underline> ||
                               std::is_same_v<T, Strong> || std::is_same_v<T, Strikeout> ||
                               std::is_same_v<T, Superscript> || std::is_same_v<T, Subscript> ||
                               std::is_same_v<T, SmallCaps> || std::is_same_v<T, Span> ||
                               std::is_same_v<T, Link> || std::is_same_v<T, Image>) {
            stack.emplace_back(&node.inlines, 0);
          }
        },
        inline_.variant());
  }
}

// ---- Elements ------------------------------------------------------------------------------

bool is_html_space_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_html_space);
}

// Whether a list item's content begins with inline content.
bool starts_inline(const Document& dom, const NodeList& children) {
  for (const NodeId child : children) {
    switch (dom.kind(child)) {
      case parse::NodeKind::Comment:
        continue;
      case parse::NodeKind::Text:
        if (is_html_space_only(dom.text(child))) continue;
        return true;
      case parse::NodeKind::Element:
        return !is_block_element(dom.local_name(child));
      default:
        continue;
    }
  }
  return false;
}

Result<std::vector<Blocks>, HtmlError> convert_list_items(Context& context, NodeId list) {
  const Document& dom = *context.dom;
  const bool was_in_list = context.in_list;
  context.in_list = true;
  std::vector<Blocks> items;
  for (const NodeId child : element_children(dom, list)) {
    if (element_name(dom, child) != "li" || is_called_note(context, child)) continue;
    const NodeList children = element_children(dom, child);
    auto blocks = convert_children_guarded(context, children, ChildMode::Item);
    if (!blocks) {
      context.in_list = was_in_list;
      return Err{blocks.error()};
    }
    Blocks item = std::move(blocks).value();
    if (const auto id = attribute_value(dom, child, "id")) {
      // The item's identifier stays on it: a Span around its first line when it starts with
      // text, a Div around its blocks otherwise.
      Attr attr;
      attr.identifier = *id;
      Inlines* first_inlines = nullptr;
      if (!item.empty()) {
        if (auto* plain = std::get_if<Plain>(&item.front())) first_inlines = &plain->inlines;
        if (auto* para = std::get_if<Para>(&item.front())) first_inlines = &para->inlines;
      }
      if (first_inlines != nullptr && starts_inline(dom, children)) {
        Inlines wrapped;
        wrapped.emplace_back(Span{std::move(attr), std::move(*first_inlines)});
        *first_inlines = std::move(wrapped);
      } else {
        Blocks wrapped;
        wrapped.emplace_back(Div{std::move(attr), std::move(item)});
        item = std::move(wrapped);
      }
    }
    items.push_back(std::move(item));
  }
  context.in_list = was_in_list;
  return items;
}

ListAttributes ordered_list_attributes(const Document& dom, NodeId list) {
  ListAttributes attributes;
  if (const auto start = attribute_value(dom, list, "start")) {
    attributes.start = parse_integer_attribute(*start).value_or(1);
  }
  if (const auto type = attribute_value(dom, list, "type"); type && type->size() == 1) {
    switch ((*type)[0]) {
      case '1': attributes.style = ListNumberStyle::Decimal; break;
      case 'a': attributes.style = ListNumberStyle::LowerAlpha; break;
      case 'A': attributes.style = ListNumberStyle::UpperAlpha; break;
      case 'i': attributes.style = ListNumberStyle::LowerRoman; break;
      case 'I': attributes.style = ListNumberStyle::UpperRoman; break;
      default: break;
    }
  }
  return attributes;
}

Status convert_definition_list(Context& context, NodeId list, Blocks& out) {
  const Document& dom = *context.dom;
  std::vector<DefinitionItem> items;
  for (const NodeId child : element_children(dom, list)) {
    if (is_called_note(context, child)) continue;
    const std::string_view name = element_name(dom, child);
    if (name == "dt") {
      auto term = trimmed_inline_children(context, element_children(dom, child));
      if (!term) return Err{term.error()};
      if (const auto id = anchor_id(dom, child)) {
        term.value().insert(term.value().begin(), anchor_span(*id));
      }
      if (items.empty() || !items.back().definitions.empty()) {
        items.push_back(DefinitionItem{std::move(term).value(), {}});
      } else {
        // Consecutive terms form one term, a line apart.
        Inlines& joined = items.back().term;
        joined.emplace_back(LineBreak{});
        for (Inline& inline_ : term.value()) joined.push_back(std::move(inline_));
      }
    } else if (name == "dd") {
      auto definition = convert_children_guarded(context, element_children(dom, child), ChildMode::Item);
      if (!definition) return Err{definition.error()};
      if (const auto id = anchor_id(dom, child)) anchor_blocks(*id, definition.value());
      if (items.empty()) items.push_back(DefinitionItem{});
      items.back().definitions.push_back(std::move(definition).value());
    }
  }
  out.emplace_back(DefinitionList{std::move(items)});
  return Unit{};
}

// The identifiers inside a code block's markup (taken, the code element's, skipped) that
// links may still lead to: all but those that only links inside their own element name (a
// numbered line linking to itself, a link that goes with the markup). Links to "#" and an
// identifier are counted over the page once, when a block first holds an identifier.
Result<std::vector<std::string_view>, HtmlError> inner_identifiers(Context& context,
                                                                   const NodeList& children,
                                                                   NodeId code,
                                                                   std::string_view taken) {
  const Document& dom = *context.dom;
  std::vector<std::string_view> ids;
  std::vector<std::pair<NodeId, std::string_view>> links;
  walk_preorder(dom, children, [&](NodeId node) {
    if (dom.kind(node) != parse::NodeKind::Element) return Walk::Skip;
    auto id = anchor_id(dom, node);
    if (element_name(dom, node) == "a") {
      if (!id) {
        id = attribute_value(dom, node, "name");
        if (id && id->empty()) id.reset();
      }
      if (const auto href = url_attribute(dom, node, "href"); href && href->starts_with('#')) {
        links.emplace_back(node, href->substr(1));
      }
    }
    if (id && !(node == code && *id == taken)) ids.push_back(*id);
    return Walk::Descend;
  });
  if (ids.empty()) return ids;
  if (!context.page_links) {
    auto& counts = context.page_links.emplace();
    walk_preorder(dom, NodeList{dom.root()}, [&](NodeId node) {
      if (element_name(dom, node) != "a") return Walk::Descend;
      if (const auto href = url_attribute(dom, node, "href"); href && href->starts_with('#')) {
        ++counts[href->substr(1)];
      }
      return Walk::Descend;
    });
    // The table is working memory built from the page: a key and a count per target.
    if (!context.conversion->charge(BudgetItem::DocumentTree,
                                    counts.size() * (sizeof(std::string_view) + 8))) {
      return over_budget(*context.conversion);
    }
  }
  // Links inside the element that carries their target, found by climbing from each link
  // up to the block's own children; the parser's bound on open elements bounds each climb.
  // The children are searched sorted: a block of many links has as many children.
  NodeList tops = children;
  std::sort(tops.begin(), tops.end());
  std::unordered_map<std::string_view, std::size_t> inside;
  for (const auto& [link, target] : links) {
    for (NodeId up = link; up != parse::kNoNode; up = dom.parent(up)) {
      if (anchor_id(dom, up) == target) {
        ++inside[target];
        break;
      }
      if (std::binary_search(tops.begin(), tops.end(), up)) break;
    }
  }
  std::erase_if(ids, [&](std::string_view id) {
    const auto named = context.page_links->find(id);
    const std::size_t total = named == context.page_links->end() ? 0 : named->second;
    const auto own = inside.find(id);
    return total != 0 && own != inside.end() && own->second >= total;
  });
  return ids;
}

Status convert_code_block(Context& context, NodeId pre, Blocks& out) {
  const Document& dom = *context.dom;
  Attr attr = element_attr(dom, pre);
  const NodeList children = element_children(dom, pre);
  // A `code` element is the block's source only when nothing else stands beside it: in a
  // `pre` that also holds text or other elements (a grammar with its terms in bold and
  // links, say) it is one phrase of the block, and the block is the whole `pre`.
  NodeId code = parse::kNoNode;
  for (const NodeId child : children) {
    const parse::NodeKind kind = dom.kind(child);
    if (kind == parse::NodeKind::Comment) continue;
    if (kind == parse::NodeKind::Text && is_html_space_only(dom.text(child))) continue;
    if (code == parse::kNoNode && element_name(dom, child) == "code") {
      code = child;
      continue;
    }
    code = parse::kNoNode;
    break;
  }
  std::string text;
  if (code != parse::kNoNode) {
    Attr code_attr = element_attr(dom, code);
    if (attr.classes.empty()) {
      for (std::string& name : code_attr.classes) {
        if (name.starts_with("language-")) name.erase(0, 9);
      }
      attr.classes = std::move(code_attr.classes);
    }
    for (auto& pair : code_attr.attributes) attr.attributes.push_back(std::move(pair));
    if (attr.identifier.empty()) attr.identifier = std::move(code_attr.identifier);
    text = code_text(dom, element_children(dom, code));
  } else {
    text = code_text(dom, children);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // The markup inside the block is read as text only, so identifiers that it carries (a
  // grammar's rules, numbered lines) stay at the block: the first as its own when it has none,
  // the others on empty divisions before it.
  auto found = inner_identifiers(context, children, code, attr.identifier);
  if (!found) return Err{found.error()};
  const std::vector<std::string_view>& inner_ids = found.value();
  std::size_t first = 0;
  if (attr.identifier.empty() && !inner_ids.empty()) attr.identifier = inner_ids[first++];
  for (std::size_t i = first; i < inner_ids.size(); ++i) {
    out.emplace_back(Div{Attr{std::string(inner_ids[i]), {}, {}}, {}});
  }
  out.emplace_back(CodeBlock{std::move(attr), std::move(text)});
  return Unit{};
}

Status convert_figure(Context& context, NodeId figure, Blocks& out) {
  const Document& dom = *context.dom;
  Caption caption;
  NodeList body;
  for (const NodeId child : element_children(dom, figure)) {
    if (element_name(dom, child) == "figcaption") {
      auto blocks = convert_children_guarded(context, element_children(dom, child));
      if (!blocks) return Err{blocks.error()};
      if (const auto id = anchor_id(dom, child)) anchor_blocks(*id, blocks.value());
      caption.blocks = std::move(blocks).value();
    } else {
      body.push_back(child);
    }
  }
  auto blocks = convert_children_guarded(context, body);
  if (!blocks) return Err{blocks.error()};
  out.emplace_back(Figure{element_attr(dom, figure), std::move(caption), std::move(blocks).value()});
  return Unit{};
}

// The identifier of the Div an element becomes, or "" when it becomes none.
std::string_view div_identifier(const Context& context, NodeId element) {
  if (element == parse::kNoNode) return {};
  const Document& dom = *context.dom;
  const std::string_view name = element_name(dom, element);
  if (name != "div" && name != "header" && name != "section") return {};
  if (drops_notes_container(context, element)) return {};
  return attribute_value(dom, element, "id").value_or(std::string_view{});
}

// A Div that carries the identifier of its first header takes it off the header.
void add_div(Attr attr, Blocks blocks, Blocks& out) {
  if (!attr.identifier.empty() && !blocks.empty()) {
    if (auto* header = std::get_if<Header>(&blocks.front())) {
      if (header->attr->identifier == attr.identifier) header->attr->identifier.clear();
    }
  }
  out.emplace_back(Div{std::move(attr), std::move(blocks)});
}

Status append_children(Context& context, const NodeList& nodes, ChildMode mode, Blocks& out) {
  auto blocks = convert_children(context, nodes, mode);
  if (!blocks) return Err{blocks.error()};
  for (Block& block : blocks.value()) out.push_back(std::move(block));
  return Unit{};
}

Status convert_block_element(Context& context, NodeId element, std::string_view name,
                             Blocks& out) {
  const Document& dom = *context.dom;
  if (name == "p") {
    auto inlines = trimmed_inline_children(context, element_children(dom, element));
    if (!inlines) return Err{inlines.error()};
    if (!inlines.value().empty()) out.emplace_back(Para{std::move(inlines).value()});
    return Unit{};
  }
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
    auto inlines = trimmed_inline_children(context, element_children(dom, element));
    if (!inlines) return Err{inlines.error()};
    Attr attr = element_attr(dom, element);
    attr.identifier = header_identifier(context, attr, inlines.value(),
                                        out.empty() ? div_identifier(context, dom.parent(element))
                                                    : std::string_view{});
    out.emplace_back(Header{name[1] - '0', std::move(attr), std::move(inlines).value()});
    return Unit{};
  }
  if (name == "ul" || name == "ol") {
    auto items = convert_list_items(context, element);
    if (!items) return Err{items.error()};
    if (name == "ul") {
      out.emplace_back(BulletList{std::move(items).value()});
    } else {
      out.emplace_back(OrderedList{ordered_list_attributes(dom, element), std::move(items).value()});
    }
    return Unit{};
  }
  if (name == "dl") return convert_definition_list(context, element, out);
  if (name == "hr") {
    out.emplace_back(HorizontalRule{});
    return Unit{};
  }
  if (name == "pre") return convert_code_block(context, element, out);
  if (name == "main") {
    auto blocks = convert_children_guarded(context, element_children(dom, element));
    if (!blocks) return Err{blocks.error()};
    for (Block& block : blocks.value()) out.push_back(std::move(block));
    return Unit{};
  }
  if (name == "table") return convert_table(context, element, out);
  if (name == "figure") return convert_figure(context, element, out);
  if (name == "blockquote") {
    auto blocks = convert_children(context, element_children(dom, element), ChildMode::Body);
    if (!blocks) return Err{blocks.error()};
    out.emplace_back(BlockQuote{std::move(blocks).value()});
    return Unit{};
  }
  // Every note of such an endnotes container lives on in the references that call it.
  if (drops_notes_container(context, element)) return Unit{};
  if (name == "div" || name == "header") {
    auto blocks = convert_children_guarded(context, element_children(dom, element));
    if (!blocks) return Err{blocks.error()};
    add_div(element_attr(dom, element), std::move(blocks).value(), out);
    return Unit{};
  }
  if (name == "section") {
    Attr attr = element_attr(dom, element);
    attr.classes.insert(attr.classes.begin(), "section");
    auto blocks = convert_children_guarded(context, element_children(dom, element));
    if (!blocks) return Err{blocks.error()};
    add_div(std::move(attr), std::move(blocks).value(), out);
    return Unit{};
  }
  // nav, aside, footer, article, and strike-like elements holding blocks: their blocks stand
  // in their place.
  return append_children(context, element_children(dom, element), ChildMode::Body, out);
}

// Elements whose blocks carry no identifier of their own: paragraphs, quotations, lists and
// rules, and those that leave only their content (main, nav, aside, footer, article and the
// strike-like ones). Headings, code, tables, figures, div, header and section keep their
// `id` in their own Attr; an endnotes container whose notes are all called leaves nothing.
enum class AnchorPlace : std::uint8_t { None, Around, Before };

AnchorPlace anchor_place(const Context& context, NodeId element, std::string_view name) {
  if (name == "p" || name == "ul" || name == "ol" || name == "dl" || name == "hr" ||
      name == "blockquote") {
    return AnchorPlace::Around;
  }
  if (name == "main" || name == "nav" || name == "aside" || name == "footer" ||
      name == "article" || is_one_of(kStrikeLike, name)) {
    return drops_notes_container(context, element) && name != "main"
               ? AnchorPlace::None
               : AnchorPlace::Before;
  }
  return AnchorPlace::None;
}

Status convert_block(Context& context, NodeId element, std::string_view name, Blocks& out) {
  const Document& dom = *context.dom;
  const std::size_t from = out.size();
  const Status status = convert_block_element(context, element, name, out);
  if (!status) return status;
  const AnchorPlace place = anchor_place(context, element, name);
  if (place == AnchorPlace::None) return status;
  const auto id = anchor_id(dom, element);
  if (!id) return status;
  // A quotation's anchor goes into its first paragraph, where the quotation begins.
  if (name == "blockquote" && out.size() == from + 1) {
    auto* quote = std::get_if<BlockQuote>(&out.back());
    if (quote != nullptr && !quote->blocks.empty()) {
      if (std::holds_alternative<Plain>(quote->blocks.front()) ||
          std::holds_alternative<Para>(quote->blocks.front())) {
        anchor_blocks(*id, quote->blocks);
        return status;
      }
    }
  }
  anchor_blocks(*id, out, from, place == AnchorPlace::Around);
  return status;
}

}  // namespace

std::string header_identifier(Context& context, const Attr& attr, const Inlines& inlines,
                              std::string_view div_id) {
  if (!attr.identifier.empty()) {
    context.used_ids.insert(attr.identifier);
    return attr.identifier;
  }
  if (!context.auto_identifiers) return {};
  std::string text;
  identifier_text(inlines, text);
  const std::string base = slugify(text);
  std::uint32_t n = 0;
  if (const auto found = context.id_counters.find(base); found != context.id_counters.end()) {
    n = found->second;
  }
  std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
  // A header that opens a section named as it would be takes the section's name: the Div
  // then takes it off the header, so the two never share it.
  while (!context.used_ids.insert(candidate).second && candidate != div_id) {
    ++n;
    candidate = base + "-" + std::to_string(n);
  }
  context.id_counters[base] = n + 1;
  return candidate;
}

std::optional<std::int64_t> parse_integer_attribute(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string number(negative ? "-" : "");
  number += digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

bool is_block_element(std::string_view name) { return is_one_of(kBlockElements, name); }

void anchor_blocks(std::string_view id, Blocks& blocks, std::size_t from, bool around) {
  if (from < blocks.size()) {
    Inlines* inlines = nullptr;
    if (auto* plain = std::get_if<Plain>(&blocks[from])) inlines = &plain->inlines;
    if (auto* para = std::get_if<Para>(&blocks[from])) inlines = &para->inlines;
    if (inlines != nullptr) {
      inlines->insert(inlines->begin(), anchor_span(id));
      return;
    }
  }
  Attr attr;
  attr.identifier = id;
  Blocks inside;
  if (around) {
    inside.assign(std::make_move_iterator(blocks.begin() + static_cast<std::ptrdiff_t>(from)),
                  std::make_move_iterator(blocks.end()));
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(from), blocks.end());
    blocks.emplace_back(Div{std::move(attr), std::move(inside)});
    return;
  }
  blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(from),
                Block{Div{std::move(attr), {}}});
}

Result<Blocks, HtmlError> convert_children(Context& context, const NodeList& nodes,
                                           ChildMode mode) {
  const Document& dom = *context.dom;
  Blocks out;
  Inlines pending;
  // The page's own blocks are charged as each is made, while it is fresh, with everything
  // inside it: breaks, empty paragraphs and cells come from no text the words were charged for.
  std::optional<ast::TreeMark> mark;
  if (context.settle_blocks && context.depth == 0) mark.emplace(*context.conversion);
  std::size_t settled = 0;
  const auto settle = [&]() -> Status {
    if (!mark) return Unit{};
    const std::span<const Block> built = std::span<const Block>(out).subspan(settled);
    const bool holds = mark->settle(built);
    settled = out.size();
    if (!holds) return over_budget(*context.conversion);
    return Unit{};
  };
  for (const NodeId node : nodes) {
    if (dom.kind(node) == parse::NodeKind::Element) {
      if (is_called_note(context, node)) continue;
      const std::string_view name = dom.local_name(node);
      if (is_one_of(kTitlePageElements, name)) {
        const auto type = attribute_value(dom, node, "epub:type");
        if (type && type->find("titlepage") != std::string_view::npos) continue;
      }
      if (is_block_element(name) || (is_one_of(kStrikeLike, name) && has_block_child(dom, node))) {
        flush_inlines(pending, out);
        const DepthRaise raise(context);
        if (raise.failed()) return too_deep();
        const Status status = convert_block(context, node, name, out);
        if (!status) return Err{status.error()};
        if (const Status settled_now = settle(); !settled_now) return Err{settled_now.error()};
        continue;
      }
    }
    const Status status = convert_inline(context, node, pending);
    if (!status) return Err{status.error()};
  }
  flush_inlines(pending, out);
  if (const Status settled_now = settle(); !settled_now) return Err{settled_now.error()};
  promote(out, mode);
  return out;
}

Result<Blocks, HtmlError> convert_children_guarded(Context& context, const NodeList& nodes,
                                                   ChildMode mode) {
  const DepthRaise raise(context);
  if (raise.failed()) return too_deep();
  return convert_children(context, nodes, mode);
}

}  // namespace vel::html::read
