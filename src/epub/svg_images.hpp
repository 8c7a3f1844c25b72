#pragma once
// The pictures an SVG names through its `image` elements: what the EPUB reader embeds into an
// SVG picture of a chapter, and what the writer leaves out of one when the book does not carry
// the file it names.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/budget.hpp"

namespace vel::epub {

/// What becomes of one target (href or xlink:href) of an SVG `image` element.
struct SvgImageChange {
  enum class Kind : std::uint8_t { Keep, Replace, Drop };  // Drop: the whole element goes
  Kind kind = Kind::Keep;
  std::string target;  // Replace only
};

/// Returns SVG markup with the targets of its `image` elements changed as change says, written
/// again as XML, or nothing when change keeps every one (the markup then stands as it is). The
/// markup is parsed as inline SVG in an HTML page is, its tree charged to budget: nothing
/// when it would pass the limit, the overrun left in the budget.
std::optional<std::string> change_svg_images(
    std::string_view markup, const std::function<SvgImageChange(std::string_view target)>& change,
    Budget& budget);

}  // namespace vel::epub
