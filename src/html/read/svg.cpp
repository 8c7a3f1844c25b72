// Inline SVG kept as an image: its markup, serialised as XML, becomes a data URI. An SVG file
// is XML: the HTML form (no namespace declared, HTML's named character references) is not
// one that picture readers take.
#include "core/base64.hpp"
#include "html/parse/serialize.hpp"
#include "html/read/internal.hpp"

namespace vel::html::read {

std::optional<ast::Inline> svg_to_image(const Document& dom, NodeId svg) {
  std::string url = "data:image/svg+xml;base64,";
  url += encode_base64(parse::serialize_xhtml_outer(dom, svg));
  return ast::Image{ast::Attr{}, {}, ast::Target{std::move(url), ""}};
}

}  // namespace vel::html::read
