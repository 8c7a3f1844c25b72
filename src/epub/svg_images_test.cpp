/*
 * Checks change_svg_images against a table of markup and expected output, with by_name deciding
 * each target. It also checks that the callback is asked only about the href and xlink:href
 * targets of SVG image elements, in attribute order. Any other href is never passed to the
 * callback.
 */
#include "epub/svg_images.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vel::epub {
namespace {

// Replaces "a.png" with "data:A", drops an image naming "drop.png", keeps anything else.
SvgImageChange by_name(std::string_view target) {
  if (target == "a.png") return {SvgImageChange::Kind::Replace, "data:A"};
  if (target == "drop.png") return {SvgImageChange::Kind::Drop, {}};
  return {};
}

TEST(SvgImages, ChangesTargetsAndWritesXml) {
  const struct {
    std::string_view markup;
    std::optional<std::string_view> expected;
  } cases[] = {
      {"<svg><rect/></svg>", std::nullopt},
      {"<svg><image href=\"keep.png\"/></svg>", std::nullopt},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
       "<image xlink:href=\"a.png\" width=\"2\"></image></svg>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><image xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
       "xlink:href=\"data:A\" width=\"2\" /></svg>"},
      {"<SVG><IMAGE HREF=\"a.png\"/><g><image href=\"drop.png\"><title>t</title></image></g>"
       "</SVG>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"data:A\" /><g></g></svg>"},
      // A file's prolog goes: the markup starts at its root.
      {"<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE svg>\n<svg><image href=\"a.png\"/>"
       "</svg>\n",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"data:A\" /></svg>\n"},
      // An image that is not SVG's is an HTML img, and the markup stays as it is.
      {"<image href=\"a.png\">", std::nullopt},
  };
  // Each case gets a fresh unlimited budget, so no case's charges reach the next.
  for (const auto& c : cases) {
    Budget budget = Budget::unlimited();
    const auto changed = change_svg_images(c.markup, by_name, budget);
    // Nothing comes back when no target changes: no image, a kept target, or an "image" outside
    // SVG, which parses as an HTML img.
    EXPECT_EQ(changed, c.expected ? std::optional<std::string>(*c.expected) : std::nullopt)
        << c.markup;
  }
}

TEST(SvgImages, AskedOnlyForTargetsOfImages) {
  std::vector<std::string> asked;
  Budget budget = Budget::unlimited();
  const auto changed = change_svg_images(
      "<svg><a href=\"x\"><image xlink:href=\"one\" href=\"two\"/></a><use href=\"u\"/></svg>",
      [&](std::string_view target) {
        asked.emplace_back(target);
        return SvgImageChange{};
      },
      budget);
  EXPECT_EQ(changed, std::nullopt);
  // Both targets of the one image are asked in order; the hrefs of a and use are not.
  EXPECT_EQ(asked, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace vel::epub
