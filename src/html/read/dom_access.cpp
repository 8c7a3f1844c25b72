// DOM access for the reader. Every walk keeps its own work list: the parser bounds how deep
// elements nest, but template contents nest without that bound, and no walk here should lean
// on the stack for either.
#include <algorithm>

#include "html/read/internal.hpp"
#include "html/read/walk.hpp"

namespace vel::html::read {

using parse::NodeKind;

std::string_view element_name(const Document& dom, NodeId node) {
  if (dom.kind(node) != NodeKind::Element) return {};
  return dom.local_name(node);
}

std::optional<std::string_view> attribute_value(const Document& dom, NodeId node,
                                                std::string_view name) {
  if (dom.kind(node) != NodeKind::Element) return std::nullopt;
  for (const parse::Attribute& attribute : dom.attributes(node)) {
    if (attribute.local_name == name) {
      return std::string_view(attribute.value);
    }
  }
  return std::nullopt;
}

bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::optional<std::string_view> url_attribute(const Document& dom, NodeId node,
                                              std::string_view name) {
  auto value = attribute_value(dom, node, name);
  if (!value) return value;
  while (!value->empty() && is_html_space(value->front())) value->remove_prefix(1);
  while (!value->empty() && is_html_space(value->back())) value->remove_suffix(1);
  return value;
}

NodeList element_children(const Document& dom, NodeId node) {
  NodeList out;
  // One cursor per template being expanded; each points at the next node of its list.
  std::vector<NodeId> cursors{dom.first_child(node)};
  while (!cursors.empty()) {
    const NodeId current = cursors.back();
    if (current == parse::kNoNode) {
      cursors.pop_back();
      continue;
    }
    cursors.back() = dom.next_sibling(current);
    if (dom.kind(current) == NodeKind::Element && dom.local_name(current) == "template") {
      const NodeId contents = dom.template_contents(current);
      if (contents != parse::kNoNode) cursors.push_back(dom.first_child(contents));
      continue;
    }
    out.push_back(current);
  }
  return out;
}

std::string text_content(const Document& dom, NodeId node) {
  std::string out;
  walk_preorder(dom, NodeList{node}, [&](NodeId current) {
    if (dom.kind(current) == NodeKind::Text) out += dom.text(current);
    return Walk::Descend;
  });
  return out;
}

std::string code_text(const Document& dom, const NodeList& nodes) {
  std::string out;
  walk_preorder(dom, nodes, [&](NodeId current) {
    switch (dom.kind(current)) {
      case NodeKind::Text:
        out += dom.text(current);
        return Walk::Skip;
      case NodeKind::Element:
        if (dom.local_name(current) == "br") {
          out.push_back('\n');
          return Walk::Skip;
        }
        return Walk::Descend;
      default:
        return Walk::Skip;
    }
  });
  return out;
}

}  // namespace vel::html::read
