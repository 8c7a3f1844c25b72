#pragma once
// The XML tree of one package part, and the scans that find their way into a part without
// building one. Lenient where package readers need it (prefixes kept, no namespaces, the
// last top-level element is the root), strict about markup. No document type definition is
// ever processed: only the five predefined entities and character references are known, so
// entity expansion attacks cannot happen.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/budget.hpp"
#include "core/result.hpp"
#include "package/xml_reader.hpp"

namespace vel::package {

/// Open elements a tree may hold; a start tag opening one more fails. Bounds the tree's depth
/// so that freeing and walking it stay shallow.
inline constexpr std::size_t kMaxXmlDepth = 256;

struct XmlNode;

/// One element: its local name, its attributes as written (prefixes kept) and its children.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlNode> children;

  /// Returns the value of the first attribute named exactly name, or nothing.
  std::optional<std::string_view> attr(std::string_view attribute_name) const;
  /// Returns the element's direct text children joined, without the text of child elements.
  std::string text() const;
  /// Returns the first child element whose local name is exactly local_name, or null.
  const XmlElement* child(std::string_view local_name) const;

  bool operator==(const XmlElement&) const;
};

/// A child of an element: an element or a piece of text.
struct XmlNode {
  std::variant<XmlElement, std::string> value;

  /// Returns the element this node holds, or null for text.
  const XmlElement* element() const { return std::get_if<XmlElement>(&value); }
  /// Returns the text this node holds, or null for an element.
  const std::string* text() const { return std::get_if<std::string>(&value); }

  bool operator==(const XmlNode&) const = default;
};

inline bool XmlElement::operator==(const XmlElement& other) const {
  return name == other.name && attributes == other.attributes && children == other.children;
}

/// Why a part could not be read: malformed markup (with its message), a path step that the
/// input ended before finding, or a tree past the conversion's budget.
struct XmlError {
  enum class Kind : std::uint8_t { Malformed, MissingStep, OverBudget };
  Kind kind = Kind::Malformed;
  std::string message;          // Malformed: the text shown to the user
  std::string_view missing_step;  // MissingStep: the caller's own path name
  BudgetOverrun overrun{};      // OverBudget: the limit passed
  bool operator==(const XmlError&) const = default;
};

/// Returns the root element of a part (the last top-level element closed), or fails on
/// malformed markup, nesting beyond kMaxXmlDepth, an unknown entity, no root, or a tree that
/// would pass the budget's XmlTree limit.
Result<XmlElement, XmlError> parse_xml(std::string_view part, Budget& budget);

/// Returns parse_xml of a part under a budget without limits.
Result<XmlElement, XmlError> parse_xml(std::string_view part);

/// A position inside one element of a part, from which its children are read one at a time.
struct XmlBodyCursor {
  XmlReader reader;
  bool finished = false;
};

/// Returns a cursor just after the start tag that matches the last name of path (each name
/// searched after the previous match, at any depth); an empty-element tag at any step gives a
/// finished cursor. Fails with the missing step, or on malformed markup before the match.
Result<XmlBodyCursor, XmlError> find_xml_path(std::string_view part,
                                              std::span<const std::string_view> path);

/// Returns find_xml_path of a path written in place: find_xml_path(part, {"body", "text"}).
inline Result<XmlBodyCursor, XmlError> find_xml_path(
    std::string_view part, std::initializer_list<std::string_view> path) {
  return find_xml_path(part, std::span<const std::string_view>(path.begin(), path.size()));
}

/// Returns the next complete child element of the cursor's element, or nothing at its end tag;
/// fails on malformed markup, when the input ends first, or when the element's tree would
/// pass the budget's XmlTree limit. Once it has returned nothing or failed, it returns
/// nothing.
Result<std::optional<XmlElement>, XmlError> parse_xml_body(XmlBodyCursor& cursor,
                                                           Budget& budget);

/// Returns parse_xml_body of a cursor under a budget without limits.
Result<std::optional<XmlElement>, XmlError> parse_xml_body(XmlBodyCursor& cursor);

/// Returns the byte offset (after a byte-order mark) of the "<" of the first start or
/// empty-element tag with the given local name, or nothing; fails on malformed markup first.
Result<std::optional<std::size_t>, XmlError> find_xml_element(std::string_view part,
                                                              std::string_view local_name);

/// Returns the local part of a qualified name: everything after its first colon.
std::string_view local_name(std::string_view qualified_name);

}  // namespace vel::package
