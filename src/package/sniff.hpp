#pragma once
// What image some bytes hold, and how large it is, read from its headers alone: PNG, JPEG,
// GIF, WEBP, TIFF, EMF, WMF and SVG. Every field is bounds-tested before it is read.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vel::package {

/// An image's type, natural size in units of its resolution, and resolution per inch.
struct ImageInfo {
  std::string_view media_type;  // static text: "image/png", …
  std::string_view extension;   // static text without a dot: "png", …
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  std::uint32_t dpi_x = 0;
  std::uint32_t dpi_y = 0;
  bool operator==(const ImageInfo&) const = default;
};

/// Returns the type, size and resolution of image bytes, or nothing when they are no image
/// recognised here or any of the four numbers would be 0.
std::optional<ImageInfo> sniff_image(std::string_view bytes);

/// Size and resolution of an image, as the per-format readers give them.
struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t dpi_x = 0;
  std::uint32_t dpi_y = 0;
  bool operator==(const ImageSize&) const = default;
};

/// The first directory of a TIFF structure: each value present or not.
struct TiffDirectory {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> dpi_x;
  std::optional<std::uint32_t> dpi_y;
  bool operator==(const TiffDirectory&) const = default;
};

/// Returns the first directory of TIFF-structured bytes (a TIFF file, a JPEG's Exif block), or
/// nothing when the header or an entry is cut short.
std::optional<TiffDirectory> read_tiff_ifd(std::string_view bytes);

/// Returns the size of a WEBP file (lossy, lossless or extended) at 96 dpi, or nothing.
std::optional<ImageSize> sniff_webp(std::string_view bytes);

/// Returns the size of an SVG document from its root's viewBox, width and height (300 × 200
/// at 72 dpi when they give none), or nothing when the text's root is no svg element.
std::optional<ImageSize> sniff_svg(std::string_view bytes);

/// Returns the raw value of the attribute name in a start tag's text, or nothing.
std::optional<std::string_view> svg_attribute(std::string_view tag_text, std::string_view name);

/// Returns an SVG length ("2in", "10.5", "3mm") in whole pixels at 96 per inch, or nothing for
/// another unit, a text that is no number, or a result of 0.
std::optional<std::uint32_t> svg_length_px(std::string_view text);

}  // namespace vel::package
