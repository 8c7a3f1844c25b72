/*
 * Builds attribute names as written in markup from their namespace and local name, and implements
 * the Document members that read the node arena; construction seeds node 0, the node root()
 * returns.
 */
#include "html/parse/dom.hpp"

#include "html/parse/tags.hpp"

namespace vel::html::parse {

std::string_view attribute_prefix(const Attribute& attribute) {
  switch (attribute.ns) {
    case AttributeNamespace::None:
      return {};
    case AttributeNamespace::XLink:
      return "xlink";
    case AttributeNamespace::Xml:
      return "xml";
    case AttributeNamespace::Xmlns:
      // A bare xmlns is stored under the Xmlns namespace with local name "xmlns"; it gets no
      // prefix, so it is written "xmlns" rather than "xmlns:xmlns".
      return attribute.local_name == "xmlns" ? std::string_view() : std::string_view("xmlns");
  }
  return {};
}

std::string attribute_qualified_name(const Attribute& attribute) {
  const std::string_view prefix = attribute_prefix(attribute);
  if (prefix.empty()) return attribute.local_name;
  std::string name(prefix);
  name += ':';
  name += attribute.local_name;
  return name;
}

Document::Document() {
  detail::Node document;
  document.kind = NodeKind::Document;
  document.tag = Tag::Other;
  nodes_.push_back(std::move(document));
}

std::string_view Document::local_name(NodeId node) const {
  const detail::Node& n = nodes_[node];
  // Known elements take their name from the Tag; only Tag::Other elements and doctypes use the
  // stored text, and every other kind gives "".
  if (n.kind == NodeKind::Element && n.tag != Tag::Other) return tag_name(n.tag);
  return n.kind == NodeKind::Element || n.kind == NodeKind::Doctype ? std::string_view(n.text) : std::string_view();
}

std::optional<std::string_view> Document::attribute(NodeId node, std::string_view name) const {
  for (const Attribute& a : attributes(node)) {
    // Only attributes without a namespace match, so "href" does not find "xlink:href".
    if (a.ns == AttributeNamespace::None && a.local_name == name) return std::string_view(a.value);
  }
  return std::nullopt;
}

}  // namespace vel::html::parse
