#pragma once
// Tables the tree builder consults: SVG and MathML name fixes and the doctype quirks rules.
#include <string_view>
#include <vector>

#include "html/parse/dom.hpp"
#include "html/parse/tokenizer.hpp"

namespace vel::html::parse {

/// The SVG element name in its proper case ("clipPath" for "clippath"); other names as given.
std::string_view adjusted_svg_tag_name(std::string_view name);

/// The attributes of a foreign element: names fixed for SVG or MathML, and `xlink:`, `xml:`
/// and `xmlns` attributes split into namespace and local name.
std::vector<Attribute> foreign_attributes(Namespace ns, std::vector<TokenAttribute>&& attributes);

/// The document mode a doctype token sets.
QuirksMode doctype_quirks_mode(const Token& doctype);

}  // namespace vel::html::parse
