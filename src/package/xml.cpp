#include "package/xml.hpp"

#include <algorithm>
#include <utility>

#include "core/check.hpp"
#include "core/utf8.hpp"

namespace vel::package {
namespace {

XmlError malformed(std::string message) {
  return XmlError{XmlError::Kind::Malformed, std::move(message), {}};
}

Result<XmlElement, XmlError> build_element(const XmlEvent& event) {
  XmlElement element;
  append_utf8_lossy(element.name, local_name(event.name));
  auto attributes = decode_attributes(event.attributes, event.attributes_offset);
  if (!attributes) return Err{malformed(std::move(attributes).error())};
  element.attributes = std::move(attributes).value();
  return element;
}

// What an element holds besides its children and its own slot: its name and attributes.
std::uint64_t element_bytes(const XmlElement& element) {
  std::uint64_t bytes =
      element.name.size() +
      element.attributes.capacity() * sizeof(std::pair<std::string, std::string>);
  for (const auto& [name, value] : element.attributes) bytes += name.size() + value.size();
  return bytes;
}

// Open elements of a tree being built, with the text and reference handling that parse_xml
// and parse_xml_body share. What the tree holds is charged to the budget as it is built, a
// list of children before it grows, by the room it reserves: a part of a thousand empty
// elements per kilobyte would otherwise build gigabytes of them.
class TreeBuilder {
 public:
  explicit TreeBuilder(Budget& budget) : budget_(budget) {}

  bool empty() const { return open_.empty(); }
  bool full() const { return open_.size() >= kMaxXmlDepth; }
  std::optional<XmlError> push(XmlElement element) {
    if (auto fault = charge(element_bytes(element))) return fault;
    open_.push_back(std::move(element));
    return std::nullopt;
  }
  XmlElement pop() {
    VEL_CHECK(!open_.empty());
    XmlElement top = std::move(open_.back());
    open_.pop_back();
    return top;
  }
  std::optional<XmlError> append(XmlNode node) {
    std::vector<XmlNode>& children = open_.back().children;
    if (children.size() == children.capacity()) {
      // The list doubles when full, as the standard library's vector grows; while its nodes
      // move, the old room and the new are both held, so the two together must fit.
      const std::uint64_t grown = std::max<std::size_t>(1, children.capacity()) * sizeof(XmlNode);
      if (auto fault = charge_moment(grown + children.capacity() * sizeof(XmlNode))) {
        return fault;
      }
      if (auto fault = charge(grown)) return fault;
    }
    children.push_back(std::move(node));
    return std::nullopt;
  }
  // Appends an element that opens and closes at once.
  std::optional<XmlError> append_empty(XmlElement element) {
    if (auto fault = charge(element_bytes(element))) return fault;
    return append(XmlNode{std::move(element)});
  }
  // An empty-element tag at the top level: the whole tree, charged as one.
  std::optional<XmlError> charge_root(const XmlElement& element) {
    return charge(sizeof(XmlNode) + element_bytes(element));
  }

  // Text inside an element, line ends normalised; outside every element it is dropped.
  std::optional<XmlError> text(std::string_view raw) {
    if (open_.empty()) return std::nullopt;
    if (auto fault = check_utf8(raw)) {
      return malformed("cannot decode input using UTF-8: " + utf8_error_text(*fault));
    }
    if (auto fault = charge(raw.size())) return fault;
    std::string text;
    if (raw.find('\r') == std::string_view::npos) return append(XmlNode{std::string(raw)});
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        text.push_back('\n');
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else {
        text.push_back(raw[i]);
      }
    }
    return append(XmlNode{std::move(text)});
  }

  // Each reference becomes a text child of its own, never merged with its neighbours.
  std::optional<XmlError> reference(std::string_view body) {
    if (open_.empty()) return std::nullopt;
    std::string text;
    if (!body.empty() && body[0] == '#') {
      auto code = character_reference(body.substr(1));
      if (!code) return malformed(std::move(code).error());
      append_utf8(text, *code);
    } else if (const char entity = predefined_entity(body); entity != 0) {
      text.push_back(entity);
    } else {
      std::string message = "unknown entity reference: &";
      append_utf8_lossy(message, body);
      message += ';';
      return malformed(std::move(message));
    }
    if (auto fault = charge(text.size())) return fault;
    return append(XmlNode{std::move(text)});
  }

 private:
  std::optional<XmlError> charge(std::uint64_t bytes) {
    bytes_ += bytes;
    return charge_moment(0);
  }
  // Checks room held only for a moment besides the tree, charging nothing for later.
  std::optional<XmlError> charge_moment(std::uint64_t bytes) {
    if (budget_.fits(BudgetItem::XmlTree, bytes_ + bytes)) return std::nullopt;
    XmlError error;
    error.kind = XmlError::Kind::OverBudget;
    error.overrun = *budget_.overrun();
    return error;
  }

  Budget& budget_;
  std::uint64_t bytes_ = 0;
  std::vector<XmlElement> open_;
};

XmlError too_deep() {
  return malformed("element nesting deeper than " + std::to_string(kMaxXmlDepth) + " levels");
}

}  // namespace

std::string_view local_name(std::string_view qualified_name) {
  const std::size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

std::optional<std::string_view> XmlElement::attr(std::string_view attribute_name) const {
  for (const auto& [name, value] : attributes) {
    if (name == attribute_name) return std::string_view(value);
  }
  return std::nullopt;
}

std::string XmlElement::text() const {
  std::string out;
  for (const auto& node : children) {
    if (const auto* piece = node.text()) out += *piece;
  }
  return out;
}

const XmlElement* XmlElement::child(std::string_view local) const {
  for (const auto& node : children) {
    if (const auto* element = node.element(); element && element->name == local) return element;
  }
  return nullptr;
}

Result<XmlElement, XmlError> parse_xml(std::string_view part) {
  Budget budget = Budget::unlimited();
  return parse_xml(part, budget);
}

Result<XmlElement, XmlError> parse_xml(std::string_view part, Budget& budget) {
  XmlReader reader(part);
  TreeBuilder tree(budget);
  std::optional<XmlElement> root;
  while (true) {
    auto event = reader.next();
    if (!event) return Err{malformed(std::move(event).error())};
    switch (event->kind) {
      case XmlEventKind::StartTag: {
        if (tree.full()) return Err{too_deep()};
        auto element = build_element(*event);
        if (!element) return Err{std::move(element).error()};
        if (auto fault = tree.push(std::move(element).value())) return Err{std::move(*fault)};
        break;
      }
      case XmlEventKind::EndTag: {
        XmlElement closed = tree.pop();
        if (tree.empty()) {
          root = std::move(closed);  // a later top-level element replaces an earlier root
        } else if (auto fault = tree.append(XmlNode{std::move(closed)})) {
          return Err{std::move(*fault)};
        }
        break;
      }
      case XmlEventKind::EmptyTag: {
        auto element = build_element(*event);
        if (!element) return Err{std::move(element).error()};
        if (tree.empty()) {
          if (auto fault = tree.charge_root(*element)) return Err{std::move(*fault)};
          root = std::move(element).value();
        } else if (auto fault = tree.append_empty(std::move(element).value())) {
          return Err{std::move(*fault)};
        }
        break;
      }
      case XmlEventKind::Text:
        if (auto fault = tree.text(event->text)) return Err{std::move(*fault)};
        break;
      case XmlEventKind::Reference:
        if (auto fault = tree.reference(event->name)) return Err{std::move(*fault)};
        break;
      case XmlEventKind::Ignored:
        break;
      case XmlEventKind::End:
        // Elements still open here are dropped: packages in the wild end truncated, and the
        // last element that did close is as much of a root as there is.
        if (!root) return Err{malformed("document has no root element")};
        return std::move(*root);
    }
  }
}

Result<XmlBodyCursor, XmlError> find_xml_path(std::string_view part,
                                              std::span<const std::string_view> path) {
  XmlBodyCursor cursor{XmlReader(part), false};
  std::size_t step = 0;
  if (path.empty()) return cursor;
  while (true) {
    auto event = cursor.reader.next();
    if (!event) return Err{malformed(std::move(event).error())};
    const auto kind = event->kind;
    if (kind == XmlEventKind::End) {
      return Err{XmlError{XmlError::Kind::MissingStep, {}, path[step]}};
    }
    if ((kind != XmlEventKind::StartTag && kind != XmlEventKind::EmptyTag) ||
        local_name(event->name) != path[step]) {
      continue;
    }
    // The matched tag's attributes must decode even though nothing keeps them.
    if (auto element = build_element(*event); !element) return Err{std::move(element).error()};
    if (kind == XmlEventKind::EmptyTag) {
      // An empty element has no content to walk into, whichever step it matched.
      cursor.finished = true;
      return cursor;
    }
    if (++step == path.size()) return cursor;
  }
}

Result<std::optional<XmlElement>, XmlError> parse_xml_body(XmlBodyCursor& cursor) {
  Budget budget = Budget::unlimited();
  return parse_xml_body(cursor, budget);
}

Result<std::optional<XmlElement>, XmlError> parse_xml_body(XmlBodyCursor& cursor,
                                                           Budget& budget) {
  if (cursor.finished) return std::optional<XmlElement>();
  TreeBuilder tree(budget);
  auto fail = [&](XmlError error) -> Result<std::optional<XmlElement>, XmlError> {
    cursor.finished = true;
    return Err{std::move(error)};
  };
  while (true) {
    auto event = cursor.reader.next();
    if (!event) return fail(malformed(std::move(event).error()));
    switch (event->kind) {
      case XmlEventKind::StartTag: {
        if (tree.full()) return fail(too_deep());
        auto element = build_element(*event);
        if (!element) return fail(std::move(element).error());
        if (auto fault = tree.push(std::move(element).value())) return fail(std::move(*fault));
        break;
      }
      case XmlEventKind::EndTag: {
        if (tree.empty()) {
          cursor.finished = true;  // the cursor element's own end tag
          return std::optional<XmlElement>();
        }
        XmlElement closed = tree.pop();
        if (tree.empty()) return std::optional<XmlElement>(std::move(closed));
        if (auto fault = tree.append(XmlNode{std::move(closed)})) return fail(std::move(*fault));
        break;
      }
      case XmlEventKind::EmptyTag: {
        auto element = build_element(*event);
        if (!element) return fail(std::move(element).error());
        if (tree.empty()) {
          if (auto fault = tree.charge_root(*element)) return fail(std::move(*fault));
          return std::optional<XmlElement>(std::move(element).value());
        }
        if (auto fault = tree.append_empty(std::move(element).value())) {
          return fail(std::move(*fault));
        }
        break;
      }
      case XmlEventKind::Text:
        if (auto fault = tree.text(event->text)) return fail(std::move(*fault));
        break;
      case XmlEventKind::Reference:
        if (auto fault = tree.reference(event->name)) return fail(std::move(*fault));
        break;
      case XmlEventKind::Ignored:
        break;
      case XmlEventKind::End:
        return fail(malformed("document ended inside the body: an element is unclosed"));
    }
  }
}

Result<std::optional<std::size_t>, XmlError> find_xml_element(std::string_view part,
                                                              std::string_view local) {
  XmlReader reader(part);
  while (true) {
    const std::size_t before = reader.position();
    auto event = reader.next();
    if (!event) return Err{malformed(std::move(event).error())};
    const auto kind = event->kind;
    if (kind == XmlEventKind::End) return std::optional<std::size_t>();
    if ((kind == XmlEventKind::StartTag || kind == XmlEventKind::EmptyTag) &&
        local_name(event->name) == local) {
      return std::optional<std::size_t>(before);
    }
  }
}

}  // namespace vel::package
