// Inline SVG kept as an image.
#include "html/read/internal.hpp"

namespace vel::html::read {

std::optional<ast::Inline> svg_to_image(const Document&, NodeId) { return std::nullopt; }

}  // namespace vel::html::read
