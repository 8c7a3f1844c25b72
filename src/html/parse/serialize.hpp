#pragma once
// The HTML fragment serialization of a subtree, as the standard defines it for outerHTML
// (scripting enabled), and its XML counterpart for XHTML pages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/parse/dom.hpp"

namespace vel::html::parse {

/// Returns whether name (lower case) is an HTML void element, which has no end tag.
bool is_void_element(std::string_view name);

/// Returns the markup of node with its whole subtree: the element's own tags included, names
/// as the DOM keeps them, texts and attribute values escaped. Never recurses.
std::string serialize_outer(const Document& document, NodeId node);

/// What the XHTML serialization does with one element.
enum class XhtmlAction : std::uint8_t {
  Keep,    // written, with the attributes the filter left
  Unwrap,  // replaced by its content
  Drop,    // left out with its content
  Text,    // replaced by a text the filter gives
  Markup,  // replaced by markup the filter gives, written as it is
};

/// A filter's decision on one element.
struct XhtmlElement {
  XhtmlAction action = XhtmlAction::Keep;
  /// Keep: the attributes written; a copy of the element's own, which the filter may change.
  std::vector<Attribute> attributes;
  /// Text: the text written in the element's place; Markup: the markup.
  std::string text;
  /// Keep: the name of the HTML element written in the element's place, when not its own.
  std::string_view rename;
  /// Markup written as it is before and after whatever stands for the element.
  std::string before;
  std::string after;
};

/// Decides, element by element, what serialize_xhtml writes; the XML rules apply after it.
class XhtmlFilter {
 public:
  virtual ~XhtmlFilter() = default;
  /// Fills decision for element, whose attributes it holds on entry.
  virtual void element(const Document& document, NodeId element, XhtmlElement& decision) = 0;
  /// Returns whether a text node is written.
  virtual bool keeps_text(const Document& document, NodeId text) {
    (void)document;
    (void)text;
    return true;
  }
};

/// Appends text as the content of an XML element: markup characters escaped, characters XML
/// cannot hold left out.
void append_xml_text(std::string& out, std::string_view text);

/// Appends text as an XML attribute value, quotes escaped too, without the quotes around it.
void append_xml_attribute_value(std::string& out, std::string_view text);

/// Returns whether XML (with namespaces) can hold name as an element's local name: a name
/// without a colon.
bool is_xml_name(std::string_view name);

/// Returns the children of node as well-formed XML in the XHTML namespace (declared where the
/// serialization leaves SVG or MathML, which are written in their own namespaces): every
/// element closed, empty HTML void elements as "<br />", attribute values quoted and escaped,
/// characters XML cannot hold left out. An element whose name XML cannot hold gives way to its
/// content; an attribute whose name XML cannot hold, or whose prefix is not declared (only
/// "xml:", "epub:" and, on SVG and MathML, "xlink:" are), is dropped, as is a comment holding
/// "--" or ending in "-". Never recurses.
std::string serialize_xhtml(const Document& document, NodeId node, XhtmlFilter* filter = nullptr);

/// Returns node itself with its subtree as serialize_xhtml writes content: an SVG element
/// becomes a document of its own, its namespace declared on it.
std::string serialize_xhtml_outer(const Document& document, NodeId node,
                                  XhtmlFilter* filter = nullptr);

}  // namespace vel::html::parse
