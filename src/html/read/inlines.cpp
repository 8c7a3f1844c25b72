// Inline conversion: text, formatting, links, images, code, quotations and the rest.
#include <optional>
#include <utility>

#include "ast/helpers.hpp"
#include "html/read/internal.hpp"

namespace vel::html::read {
namespace {

using namespace vel::ast;

bool is_space(const Inline& inline_) {
  return std::holds_alternative<Space>(inline_) || std::holds_alternative<SoftBreak>(inline_);
}

// Every run of tab, line feed, carriage return and space becomes one space.
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!in_run) out.push_back(' ');
      in_run = true;
    } else {
      out.push_back(c);
      in_run = false;
    }
  }
  return out;
}

// What stands outside an element for the white space its content begins or ends with.
struct Edges {
  std::optional<Inline> leading;
  std::optional<Inline> trailing;
};

// Removes the white space at both ends of an element's inlines and returns it to be written
// outside the element, so that the words beside the element stay apart.
//
// Formatting gives a plain Space on each side, also for content of white space only. Spans
// and links (keep_run) keep a line feed as a SoftBreak, and white space only is one run that
// goes out once, after the element: `a<span> </span>b` has one space between its words, not two.
Edges take_edges(Inlines& inlines, bool keep_run) {
  std::size_t end = inlines.size();
  while (end > 0 && is_space(inlines[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && is_space(inlines[start])) ++start;
  const auto edge = [&](std::size_t from, std::size_t to) -> std::optional<Inline> {
    if (from == to) return std::nullopt;
    for (std::size_t i = from; keep_run && i < to; ++i) {
      if (std::holds_alternative<SoftBreak>(inlines[i])) return Inline{SoftBreak{}};
    }
    return Inline{Space{}};
  };
  Edges edges;
  if (end > 0) {
    edges = Edges{edge(0, start), edge(end, inlines.size())};
  } else {
    edges.trailing = edge(0, inlines.size());
    if (!keep_run) edges.leading = edges.trailing;
  }
  trim_inlines(inlines);
  return edges;
}

// Writes an element's inline between the white space that moved out of it.
void emit_between(Edges edges, Inline element, Inlines& out) {
  if (edges.leading) out.push_back(std::move(*edges.leading));
  out.push_back(std::move(element));
  if (edges.trailing) out.push_back(std::move(*edges.trailing));
}

template <class Formatting>
Status convert_formatting(Context& context, NodeId element, Inlines& out) {
  auto children = inline_children(context, element_children(*context.dom, element));
  if (!children) return Err{children.error()};
  Inlines inlines = std::move(children).value();
  Edges edges = take_edges(inlines, false);
  if (const auto id = anchor_id(*context.dom, element)) {
    inlines.insert(inlines.begin(), anchor_span(*id));
  }
  emit_between(std::move(edges), Formatting{std::move(inlines)}, out);
  return Unit{};
}

Status convert_code(Context& context, NodeId element, std::string_view first_class,
                    Inlines& out) {
  const Document& dom = *context.dom;
  Attr attr = element_attr(dom, element);
  if (!first_class.empty()) attr.classes.insert(attr.classes.begin(), std::string(first_class));
  std::string text = collapse_whitespace(code_text(dom, element_children(dom, element)));
  out.emplace_back(Code{std::move(attr), std::move(text)});
  return Unit{};
}

// A `span` moves the white space at its edges outside (pages write a word's separating
// space as a span of its own); `bdo` and the named spans keep their content trimmed.
Status convert_span(Context& context, NodeId element, std::string_view first_class,
                    bool move_edges, Inlines& out) {
  const Document& dom = *context.dom;
  Attr attr = element_attr(dom, element);
  auto children = inline_children(context, element_children(dom, element));
  if (!children) return Err{children.error()};
  Inlines inlines = std::move(children).value();
  Edges edges;
  if (move_edges) {
    edges = take_edges(inlines, true);
  } else {
    trim_inlines(inlines);
  }
  if (!first_class.empty()) {
    attr.classes.insert(attr.classes.begin(), std::string(first_class));
  } else if (attr.identifier.empty() && attr.attributes.empty() && attr.classes.size() == 1 &&
             attr.classes.front() == "smallcaps") {
    emit_between(std::move(edges), SmallCaps{std::move(inlines)}, out);
    return Unit{};
  }
  emit_between(std::move(edges), Span{std::move(attr), std::move(inlines)}, out);
  return Unit{};
}

Status convert_quote(Context& context, NodeId element, Inlines& out) {
  ++context.quote_depth;
  auto inlines = inline_children(context, element_children(*context.dom, element));
  const QuoteType type = context.quote_depth % 2 == 1 ? QuoteType::DoubleQuote : QuoteType::SingleQuote;
  --context.quote_depth;
  if (!inlines) return Err{inlines.error()};
  trim_inlines(inlines.value());
  if (const auto id = anchor_id(*context.dom, element)) {
    inlines.value().insert(inlines.value().begin(), anchor_span(*id));
  }
  out.emplace_back(Quoted{type, std::move(inlines).value()});
  return Unit{};
}

Status convert_anchor(Context& context, NodeId anchor, Inlines& out) {
  const Document& dom = *context.dom;
  if (const Blocks* body = note_reference(context, anchor)) {
    // Each reference holds its own copy, charged to the read's budget so many references to
    // a large note cannot demand gigabytes.
    if (context.budget != nullptr && !context.budget->charge(note_cost(*body))) {
      if (context.budget->passed() == ast::NoteCap::OverBudget) {
        return over_budget(*context.conversion);
      }
      return Err{HtmlError{HtmlError::Kind::TooManyNoteCopies, context.budget->passed()}};
    }
    out.emplace_back(Note{*body});
    return Unit{};
  }
  Attr attr = element_attr(dom, anchor);
  if (attr.identifier.empty()) {
    if (const std::string* name = find_attribute(attr, "name")) attr.identifier = *name;
  }
  drop_attribute(attr, "name");
  auto children = inline_children(context, element_children(dom, anchor));
  if (!children) return Err{children.error()};
  Inlines inlines = std::move(children).value();
  Edges edges = take_edges(inlines, true);
  const auto href = url_attribute(dom, anchor, "href");
  if (!href) {
    emit_between(std::move(edges), Span{std::move(attr), std::move(inlines)}, out);
    return Unit{};
  }
  Target target{std::string(*href), std::string(attribute_value(dom, anchor, "title").value_or(""))};
  drop_attribute(attr, "href");
  drop_attribute(attr, "title");
  emit_between(std::move(edges), Link{std::move(attr), std::move(inlines), std::move(target)}, out);
  return Unit{};
}

void convert_image(const Document& dom, NodeId image, Inlines& out) {
  Attr attr = element_attr(dom, image);
  drop_attribute(attr, "title");
  drop_attribute(attr, "src");
  drop_attribute(attr, "alt");
  Inlines alt;
  text_to_inlines(attribute_value(dom, image, "alt").value_or(""), alt);
  Target target{std::string(url_attribute(dom, image, "src").value_or("")),
                std::string(attribute_value(dom, image, "title").value_or(""))};
  out.emplace_back(Image{std::move(attr), std::move(alt), std::move(target)});
}

// Unrecognised elements are read in place: their content joins the surrounding inlines, and
// a block element standing in inline content is set off by soft breaks. An element's `id`
// stays as an anchor where its content begins.
Status convert_generic(Context& context, NodeId element, std::string_view name, Inlines& out) {
  const bool block = is_block_element(name);
  if (block && !out.empty()) out.emplace_back(SoftBreak{});
  if (const auto id = anchor_id(*context.dom, element)) out.push_back(anchor_span(*id));
  for (const NodeId child : element_children(*context.dom, element)) {
    const Status status = convert_inline(context, child, out);
    if (!status) return status;
  }
  if (block) out.emplace_back(SoftBreak{});
  return Unit{};
}

Status convert_element(Context& context, NodeId element, std::string_view name, Inlines& out) {
  const Document& dom = *context.dom;
  if (name == "b" || name == "strong") return convert_formatting<Strong>(context, element, out);
  if (name == "i" || name == "em") return convert_formatting<Emph>(context, element, out);
  if (name == "s" || name == "strike" || name == "del") {
    return convert_formatting<Strikeout>(context, element, out);
  }
  if (name == "u" || name == "ins") return convert_formatting<Underline>(context, element, out);
  if (name == "sup") return convert_formatting<Superscript>(context, element, out);
  if (name == "sub") return convert_formatting<Subscript>(context, element, out);
  if (name == "br") {
    out.emplace_back(LineBreak{});
    return Unit{};
  }
  if (name == "q") return convert_quote(context, element, out);
  if (name == "a") return convert_anchor(context, element, out);
  if (name == "img") {
    convert_image(dom, element, out);
    return Unit{};
  }
  if (name == "svg") return svg_to_image(context, element, out);
  if (name == "code" || name == "tt") return convert_code(context, element, "", out);
  if (name == "samp") return convert_code(context, element, "sample", out);
  if (name == "var") return convert_code(context, element, "variable", out);
  if (name == "span" || name == "bdo") {
    return convert_span(context, element, "", name == "span", out);
  }
  if (name == "abbr" || name == "mark" || name == "dfn" || name == "kbd" || name == "small") {
    return convert_span(context, element, name, false, out);
  }
  if (name == "input" && context.in_list && attribute_value(dom, element, "type") == "checkbox") {
    const bool checked = attribute_value(dom, element, "checked").has_value();
    out.emplace_back(Str{checked ? "\u2612" : "\u2610"});
    out.emplace_back(Space{});
    return Unit{};
  }
  if (name == "head" || name == "meta" || name == "link" || name == "style" || name == "title" ||
      name == "script" || name == "textarea") {
    return Unit{};
  }
  return convert_generic(context, element, name, out);
}

}  // namespace

Status convert_inline(Context& context, NodeId node, Inlines& out) {
  const Document& dom = *context.dom;
  switch (dom.kind(node)) {
    case parse::NodeKind::Text:
      if (context.conversion == nullptr) {
        text_to_inlines(dom.text(node), out);
      } else if (!text_to_inlines(dom.text(node), out, *context.conversion)) {
        return over_budget(*context.conversion);
      }
      return Unit{};
    case parse::NodeKind::Comment:
      if (context.keep_comments) {
        std::string text = "<!--";
        text += dom.text(node);
        text += "-->";
        out.emplace_back(RawInline{Format{"html"}, std::move(text)});
      }
      return Unit{};
    case parse::NodeKind::Element: {
      if (is_called_note(context, node)) return Unit{};
      const DepthRaise raise(context);
      if (raise.failed()) return too_deep();
      return convert_element(context, node, dom.local_name(node), out);
    }
    default:
      return Unit{};
  }
}

Result<Inlines, HtmlError> inline_children(Context& context, const NodeList& nodes) {
  Inlines out;
  for (const NodeId node : nodes) {
    const Status status = convert_inline(context, node, out);
    if (!status) return Err{status.error()};
  }
  merge_inlines(out);
  drop_space_after_line_break(out);
  // A Space right before a LineBreak goes too (a SoftBreak there stays). In place, as the
  // passes above: the node after each one read is still where it was.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::holds_alternative<Space>(out[i]) && i + 1 < out.size() &&
        std::holds_alternative<LineBreak>(out[i + 1])) {
      continue;
    }
    if (kept != i) out[kept] = std::move(out[i]);
    ++kept;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
  return out;
}

Result<Inlines, HtmlError> trimmed_inline_children(Context& context, const NodeList& nodes) {
  auto inlines = inline_children(context, nodes);
  if (inlines) trim_inlines(inlines.value());
  return inlines;
}

void trim_inlines(Inlines& inlines) {
  std::size_t end = inlines.size();
  while (end > 0 && is_space(inlines[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && is_space(inlines[start])) ++start;
  inlines.erase(inlines.begin() + static_cast<std::ptrdiff_t>(end), inlines.end());
  inlines.erase(inlines.begin(), inlines.begin() + static_cast<std::ptrdiff_t>(start));
}

void drop_space_after_line_break(Inlines& inlines) {
  std::size_t kept = 0;
  bool after_break = false;
  for (std::size_t i = 0; i < inlines.size(); ++i) {
    if (after_break && is_space(inlines[i])) continue;
    after_break = std::holds_alternative<LineBreak>(inlines[i]);
    if (kept != i) inlines[kept] = std::move(inlines[i]);
    ++kept;
  }
  inlines.erase(inlines.begin() + static_cast<std::ptrdiff_t>(kept), inlines.end());
}

void merge_inlines(Inlines& inlines) {
  // Merged in place, as the other passes over a paragraph's inlines: a second list would
  // hold every node of a long paragraph twice for a moment.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < inlines.size(); ++i) {
    Inline& inline_ = inlines[i];
    if (kept > 0) {
      Inline& last = inlines[kept - 1];
      if (auto* text = std::get_if<Str>(&inline_)) {
        if (auto* last_text = std::get_if<Str>(&last)) {
          last_text->text += text->text;
          continue;
        }
      }
      if (is_space(inline_) && is_space(last)) {
        if (std::holds_alternative<SoftBreak>(inline_)) last = SoftBreak{};
        continue;
      }
      bool joined = false;
      auto join = [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        auto* now = std::get_if<T>(&inline_);
        auto* before = std::get_if<T>(&last);
        if (now == nullptr || before == nullptr) return;
        for (Inline& child : now->inlines) before->inlines.push_back(std::move(child));
        joined = true;
      };
      join(static_cast<Emph*>(nullptr));
      join(static_cast<Underline*>(nullptr));
      join(static_cast<Strong*>(nullptr));
      join(static_cast<Strikeout*>(nullptr));
      join(static_cast<Superscript*>(nullptr));
      join(static_cast<Subscript*>(nullptr));
      if (joined) continue;
    }
    if (kept != i) inlines[kept] = std::move(inline_);
    ++kept;
  }
  inlines.erase(inlines.begin() + static_cast<std::ptrdiff_t>(kept), inlines.end());
}

}  // namespace vel::html::read
