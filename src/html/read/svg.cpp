// Inline SVG kept as an image: its markup, serialised, becomes a data URI.
#include "core/base64.hpp"
#include "html/parse/serialize.hpp"
#include "html/read/internal.hpp"

namespace vel::html::read {

std::optional<ast::Inline> svg_to_image(const Document& dom, NodeId svg) {
  std::string url = "data:image/svg+xml;base64,";
  url += encode_base64(parse::serialize_outer(dom, svg));
  return ast::Image{ast::Attr{}, {}, ast::Target{std::move(url), ""}};
}

}  // namespace vel::html::read
