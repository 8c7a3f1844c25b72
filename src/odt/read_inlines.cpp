// Paragraph and heading content: text, spaces, spans with their formatting, links, bookmarks
// and references, notes and pictures.
#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "core/number.hpp"
#include "odt/read_convert.hpp"
#include "package/zip_read.hpp"

namespace vel::odt {
namespace {

using package::XmlElement;

ast::Attr empty_attr() { return {}; }

// The attribute that marks a link whose target comes later, holding the fragment it names.
// Links from this reader carry no attributes otherwise, and the mark is gone once the body
// is read.
constexpr std::string_view kPendingLink = "odt-pending-link";
// The attribute that marks a table or picture with the name links may reach it by, until
// the body is read.
constexpr std::string_view kElementName = "odt-element-name";
// How LibreOffice's links name tables and frames: "#name|table", "#name|frame" (a picture
// may also be named as a graphic).
constexpr std::string_view kTableKinds[] = {"|table"};
constexpr std::string_view kFrameKinds[] = {"|frame", "|graphic"};

// Field by field, the span's own setting where it has one, else the one in force.
SpanFormat effective_format(const SpanFormat& own, const SpanFormat& outer) {
  const auto pick = [](Toggle a, Toggle b) { return a != Toggle::Unset ? a : b; };
  SpanFormat f;
  f.bold = pick(own.bold, outer.bold);
  f.italic = pick(own.italic, outer.italic);
  f.underline = pick(own.underline, outer.underline);
  f.strikeout = pick(own.strikeout, outer.strikeout);
  f.fixed_pitch = pick(own.fixed_pitch, outer.fixed_pitch);
  f.position = own.position != Position::Unset ? own.position : outer.position;
  return f;
}

template <class Wrapper>
ast::Inlines wrap(ast::Inlines inlines) {
  ast::Inlines out;
  out.emplace_back(Wrapper{std::move(inlines)});
  return out;
}

ast::Inlines span_inlines(const OdtStyles& styles, const XmlElement& span, SpanFormat format,
                          ReaderContext& context) {
  const auto style = span.attr("text:style-name");
  if (style == "Source_Text") {
    ast::Inlines out;
    out.emplace_back(ast::Code{empty_attr(),
                               ast::inlines_to_string(odt_inlines(styles, span, format, context))});
    return out;
  }
  const SpanFormat f = effective_format(text_format(styles, style.value_or("")), format);
  ast::Inlines children = odt_inlines(styles, span, f, context);
  if (children.empty()) return children;
  if (f.strikeout == Toggle::On) children = wrap<ast::Strikeout>(std::move(children));
  if (f.bold == Toggle::On) children = wrap<ast::Strong>(std::move(children));
  if (f.italic == Toggle::On || f.underline == Toggle::On || f.fixed_pitch == Toggle::On) {
    children = wrap<ast::Emph>(std::move(children));
  }
  if (f.position == Position::Superscript) children = wrap<ast::Superscript>(std::move(children));
  if (f.position == Position::Subscript) children = wrap<ast::Subscript>(std::move(children));
  return children;
}

// The spaces one text:s element adds: its count, capped per element and drawn from what its
// paragraph and the document have left.
std::uint64_t space_count(const XmlElement& element, ReaderContext& context) {
  std::uint64_t n = 1;
  if (auto c = element.attr("text:c")) n = parse_u64(*c).value_or(1);
  n = std::min({n, kMaxSpacesPerElement, context.paragraph_spaces_left,
                context.document_spaces_left});
  context.paragraph_spaces_left -= n;
  context.document_spaces_left -= n;
  return n;
}

ast::Inlines note(const OdtStyles& styles, const XmlElement& element, ReaderContext& context) {
  ++context.depth;
  const bool was_in_note = std::exchange(context.in_note, true);
  ast::Blocks blocks;
  if (const XmlElement* body = element.child("note-body")) {
    for (const auto& node : body->children) {
      if (const XmlElement* child = node.element()) odt_block(styles, *child, context, blocks);
    }
  }
  context.in_note = was_in_note;
  --context.depth;
  ast::Inlines out;
  out.emplace_back(ast::Note{std::move(blocks)});
  return out;
}

ast::Inlines frame(const XmlElement& element, ReaderContext& context) {
  const XmlElement* image = nullptr;
  std::optional<std::string_view> href;
  for (const auto& node : element.children) {
    const XmlElement* child = node.element();
    if (child == nullptr || child->name != "image") continue;
    href = child->attr("xlink:href");
    if (href) {
      image = child;
      break;
    }
  }
  ast::Inlines out;
  if (image == nullptr) return out;
  ast::Attr attr;
  if (auto width = element.attr("svg:width")) attr.attributes.emplace_back("width", *width);
  if (auto height = element.attr("svg:height")) attr.attributes.emplace_back("height", *height);
  ast::Target target{std::string(*href), {}};
  if (const XmlElement* title = element.child("title")) target.title = slug_id(title->text());
  if (const auto name = element.attr("draw:name")) mark_named_element(attr, *name, context);
  out.emplace_back(ast::Image{std::move(attr), {}, std::move(target)});
  return out;
}

std::string decoded(std::string_view fragment) {
  return package::percent_decode(fragment, package::EntryReference::Relationship);
}

// Returns the identifier a link to "#fragment" reaches, the fragment read as written or
// percent-decoded (as a page's link to a heading "Intro part" is written "#Intro%20part|outline").
const std::string* reached_target(const IdRegistry& ids, std::string_view fragment) {
  if (const std::string* id = ids.link_target(fragment)) return id;
  if (fragment.find('%') == std::string_view::npos) return nullptr;
  return ids.link_target(decoded(fragment));
}

// Records a link's fragment that names a table or frame: the first element of that name gets
// an identifier once the body is read.
void want_element(std::string_view fragment, ReaderContext& context) {
  const auto is_kind = [&](std::string_view kind) { return fragment.ends_with(kind); };
  if (std::none_of(std::begin(kTableKinds), std::end(kTableKinds), is_kind) &&
      std::none_of(std::begin(kFrameKinds), std::end(kFrameKinds), is_kind)) {
    return;
  }
  if (context.linked_elements.try_emplace(std::string(fragment), true).second) {
    charge_tree(context, fragment.size() + kTreeNodeBytes);
  }
}

// A link within the document names its target by name: a bookmark, reference mark or section
// it names reaches the identifier that target got. One that comes before its target is
// marked and settled once the body is read.
ast::Link link(const OdtStyles& styles, const XmlElement& element, SpanFormat format,
               ReaderContext& context) {
  std::string_view href = element.attr("xlink:href").value_or("");
  // Links out of the package are written relative to the package itself.
  if (href.substr(0, 3) == "../") href.remove_prefix(3);
  ast::Link out{empty_attr(), odt_inlines(styles, element, format, context),
                ast::Target{std::string(href), {}}};
  if (href.starts_with('#')) {
    const std::string_view fragment = href.substr(1);
    if (const std::string* id = reached_target(context.ids, fragment)) {
      out.target->url = "#" + *id;
    } else {
      out.attr->attributes.emplace_back(std::string(kPendingLink), std::string(fragment));
      ++context.pending_links;
      want_element(fragment, context);
      if (fragment.find('%') != std::string_view::npos) want_element(decoded(fragment), context);
    }
  }
  return out;
}

ast::Inlines element_inlines(const OdtStyles& styles, const XmlElement& element,
                             SpanFormat format, ReaderContext& context) {
  ast::Inlines out;
  const std::string& name = element.name;
  if (name == "s") {
    out.resize(space_count(element, context), ast::Space{});
  } else if (name == "tab") {
    out.emplace_back(ast::Space{});
  } else if (name == "line-break") {
    out.emplace_back(ast::LineBreak{});
  } else if (name == "a") {
    out.emplace_back(link(styles, element, format, context));
  } else if (name == "span") {
    out = span_inlines(styles, element, format, context);
  } else if (name == "note") {
    out = note(styles, element, context);
  } else if (name == "frame") {
    out = frame(element, context);
  } else if (name == "bookmark" || name == "bookmark-start" || name == "reference-mark" ||
             name == "reference-mark-start") {
    // A reference mark is a target of links and references as a bookmark is.
    if (auto bookmark = element.attr("text:name")) {
      ast::Attr attr;
      attr.identifier = target_identifier(*bookmark, context);
      out.emplace_back(ast::Span{std::move(attr), {}});
    }
  } else if (name == "bookmark-ref" || name == "reference-ref") {
    std::string url = "#" + context.ids.anchor_id(element.attr("text:ref-name").value_or(""));
    out.emplace_back(ast::Link{empty_attr(), odt_inlines(styles, element, format, context),
                               ast::Target{std::move(url), {}}});
  } else if (name == "sequence") {
    append_words(descendant_text(element), out, context);
  }
  return out;
}

bool is_space_or_soft_break(const ast::Inline& inline_) {
  return std::holds_alternative<ast::Space>(inline_) ||
         std::holds_alternative<ast::SoftBreak>(inline_);
}

// Moves the children of first into last when both are the same container kind.
template <class Container>
bool merge_container(ast::Inline& last, ast::Inline& first) {
  auto* a = std::get_if<Container>(&last);
  auto* b = std::get_if<Container>(&first);
  if (a == nullptr || b == nullptr) return false;
  std::move(b->inlines.begin(), b->inlines.end(), std::back_inserter(a->inlines));
  return true;
}

}  // namespace

std::string target_identifier(std::string_view name, ReaderContext& context) {
  auto target = context.ids.target_id(name);
  if (target.second) charge_tree(context, name.size() + target.first.size());
  return std::move(target.first);
}

void mark_named_element(ast::Attr& attr, std::string_view name, ReaderContext& context) {
  attr.attributes.emplace_back(std::string(kElementName), std::string(name));
  ++context.named_elements;
  charge_tree(context, kElementName.size() + name.size());
}

void settle_links(ast::Blocks& blocks, ReaderContext& context) {
  // The first table or frame of a name that a link names gets an identifier; every mark goes.
  const auto settle_element = [&](ast::Attr& attr, std::span<const std::string_view> kinds) {
    auto& attributes = attr.attributes;
    if (attributes.empty() || attributes.back().first != kElementName) return;
    const std::string name = std::move(attributes.back().second);
    attributes.pop_back();
    std::string fragment;
    for (const std::string_view kind : kinds) {
      fragment = name;
      fragment += kind;
      if (context.linked_elements.count(fragment) == 0 || context.ids.link_target(fragment)) {
        continue;
      }
      attr.identifier = context.ids.element_id(name, kinds);
      // The identifier, and the registry's entry for each fragment.
      charge_tree(context,
                  attr.identifier.size() + kinds.size() * (fragment.size() + kTreeNodeBytes));
      return;
    }
  };
  if (context.named_elements > 0) {
    ast::for_each_list(
        blocks,
        [&](ast::Blocks& list) {
          for (ast::Block& block : list) {
            if (auto* table = std::get_if<Box<ast::Table>>(&block)) {
              settle_element(*(*table)->attr, kTableKinds);
            }
          }
        },
        [&](ast::Inlines& list) {
          for (ast::Inline& inline_ : list) {
            if (auto* image = std::get_if<ast::Image>(&inline_)) {
              settle_element(*image->attr, kFrameKinds);
            }
          }
        });
  }
  if (context.pending_links == 0) return;
  ast::for_each_inline_list(blocks, [&](ast::Inlines& list) {
    for (ast::Inline& inline_ : list) {
      auto* link = std::get_if<ast::Link>(&inline_);
      if (link == nullptr || link->attr->attributes.empty() ||
          link->attr->attributes.front().first != kPendingLink) {
        continue;
      }
      if (const std::string* id =
              reached_target(context.ids, link->attr->attributes.front().second)) {
        link->target->url = "#" + *id;
      }
      link->attr->attributes.clear();
    }
  });
}

void charge_tree(ReaderContext& context, std::uint64_t bytes) {
  if (context.budget != nullptr) context.budget->charge(BudgetItem::DocumentTree, bytes);
}

void append_words(std::string_view text, ast::Inlines& out, ReaderContext& context) {
  if (context.budget == nullptr) {
    ast::text_to_inlines(text, out);
  } else {
    ast::text_to_inlines(text, out, *context.budget);
  }
}

ast::Inlines odt_inlines(const OdtStyles& styles, const XmlElement& element, SpanFormat format,
                         ReaderContext& context) {
  ast::Inlines out;
  for (const auto& node : element.children) {
    if (const std::string* text = node.text()) {
      ast::Inlines added;
      append_words(*text, added, context);
      append_inlines(out, std::move(added));
    } else if (context.depth <= kMaxOdtDepth) {
      append_inlines(out, element_inlines(styles, *node.element(), format, context));
    }
  }
  return out;
}

void append_inlines(ast::Inlines& out, ast::Inlines&& added) {
  if (added.empty()) return;
  auto rest = added.begin();
  if (!out.empty()) {
    ast::Inline& last = out.back();
    ast::Inline& first = added.front();
    bool merged = true;
    auto* last_str = std::get_if<ast::Str>(&last);
    if (last_str != nullptr && std::holds_alternative<ast::Str>(first)) {
      last_str->text += std::get<ast::Str>(first).text;
    } else if (merge_container<ast::Emph>(last, first) ||
               merge_container<ast::Underline>(last, first) ||
               merge_container<ast::Strong>(last, first) ||
               merge_container<ast::Strikeout>(last, first) ||
               merge_container<ast::Superscript>(last, first) ||
               merge_container<ast::Subscript>(last, first)) {
      // The children moved into last.
    } else if (std::holds_alternative<ast::LineBreak>(first) && is_space_or_soft_break(last)) {
      last = ast::LineBreak{};
    } else if (is_space_or_soft_break(first) && std::holds_alternative<ast::LineBreak>(last)) {
      // A space after a line break is dropped.
    } else if (is_space_or_soft_break(first) && is_space_or_soft_break(last)) {
      if (std::holds_alternative<ast::SoftBreak>(first)) last = ast::SoftBreak{};
    } else {
      merged = false;
    }
    if (merged) ++rest;
  }
  out.insert(out.end(), std::make_move_iterator(rest), std::make_move_iterator(added.end()));
}

std::string descendant_text(const XmlElement& element) {
  std::string out;
  struct Frame {
    const XmlElement* element;
    std::size_t next;
  };
  std::vector<Frame> stack{{&element, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.element->children.size()) {
      stack.pop_back();
      continue;
    }
    const auto& node = frame.element->children[frame.next++];
    if (const std::string* text = node.text()) {
      out += *text;
    } else if (stack.size() <= kMaxOdtDepth) {
      // The starting element is level 0; elements more than 63 levels below it add nothing.
      stack.push_back({node.element(), 0});
    }
  }
  return out;
}

}  // namespace vel::odt
