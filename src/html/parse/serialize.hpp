#pragma once
// The HTML fragment serialization of a subtree, as the standard defines it for outerHTML
// (scripting enabled).
#include <string>
#include <string_view>

#include "html/parse/dom.hpp"

namespace vel::html::parse {

/// Returns whether name (lower case) is an HTML void element, which has no end tag.
bool is_void_element(std::string_view name);

/// Returns the markup of node with its whole subtree: the element's own tags included, names
/// as the DOM keeps them, texts and attribute values escaped. Never recurses.
std::string serialize_outer(const Document& document, NodeId node);

}  // namespace vel::html::parse
