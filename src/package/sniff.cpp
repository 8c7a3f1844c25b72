/*
 * Reads an image's type, pixel size and resolution from its leading bytes. sniff_image tests
 * signatures in a fixed order and hands the bytes to one format reader; with_type then attaches
 * the media type and extension and refuses any zero figure. JPEG's Exif segments and TIFF files
 * share read_tiff_ifd. Bytes matching no signature are tried as SVG, sized from the root element's
 * attributes within the first 64 KiB.
 */
#include "package/sniff.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "core/number.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "package/bytes.hpp"
#include "package/xml_reader.hpp"

namespace vel::package {
namespace {

constexpr std::uint32_t kDefaultDpi = 72;
constexpr std::uint64_t kMaxU32 = 0xFFFFFFFF;
// SVG sizes are looked for in the document's head only.
constexpr std::size_t kSvgHeadBytes = 65536;

// False when offset is past the end; a tail shorter than expected compares unequal because substr
// clamps, so callers test signatures without checking the length first.
bool at(std::string_view bytes, std::size_t offset, std::string_view expected) {
  return offset <= bytes.size() && bytes.substr(offset, expected.size()) == expected;
}

// All four figures must be nonzero: a zero from any reader, such as a WMF whose resolution field
// is zero, makes the whole image unrecognised.
std::optional<ImageInfo> with_type(std::string_view media_type, std::string_view extension,
                                   const std::optional<ImageSize>& size) {
  if (!size || size->width == 0 || size->height == 0 || size->dpi_x == 0 || size->dpi_y == 0) {
    return std::nullopt;
  }
  return ImageInfo{media_type, extension, size->width, size->height, size->dpi_x, size->dpi_y};
}

// The size comes from the IHDR chunk at offset 12; chunks are then walked until pHYs or IDAT, so a
// pHYs after the image data is ignored and the default stays.
std::optional<ImageSize> sniff_png(std::string_view b) {
  const std::size_t n = b.size();
  if (n < 24 || !at(b, 12, "IHDR")) return std::nullopt;
  ImageSize size{static_cast<std::uint32_t>(read_be(b, 16, 4)),
                 static_cast<std::uint32_t>(read_be(b, 20, 4)), kDefaultDpi, kDefaultDpi};
  std::uint64_t pos = 8;
  while (pos + 8 <= n) {
    const std::uint64_t length = read_be(b, pos, 4);
    const std::string_view type = b.substr(pos + 4, 4);
    if (type == "IDAT") break;
    if (type == "pHYs") {
      const std::uint64_t data = pos + 8;
      if (data + 8 < n && static_cast<unsigned char>(b[data + 8]) == 1) {
        auto dpi = [](std::uint64_t per_metre) {
          // Only unit 1, pixels per metre, is converted, rounding down: 2835 gives 2835 * 254 /
          // 10000 = 72. Values under 40 would come out as 0 or 1, so they keep the default.
          return per_metre < 40 ? kDefaultDpi
                                : static_cast<std::uint32_t>(per_metre * 254 / 10000);
        };
        size.dpi_x = dpi(read_be(b, data, 4));
        size.dpi_y = dpi(read_be(b, data + 4, 4));
      }
      break;
    }
    pos += length + 12;  // cannot wrap: length is below 2^32
  }
  return size;
}

std::optional<ImageSize> sniff_jpeg(std::string_view b) {
  const std::size_t n = b.size();
  std::optional<std::pair<std::uint32_t, std::uint32_t>> jfif;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> exif;
  // Segments start after the two-byte start marker; each is an FF, optional FF fill bytes, a
  // marker byte and a big-endian length that counts itself but not the marker.
  std::uint64_t pos = 2;
  while (true) {
    if (pos + 1 >= n || static_cast<unsigned char>(b[pos]) != 0xFF) return std::nullopt;
    while (pos + 1 < n && static_cast<unsigned char>(b[pos + 1]) == 0xFF) ++pos;  // fill bytes
    if (pos + 1 >= n) return std::nullopt;
    // pos is the FF just before the marker; offsets below count from it.
    const unsigned char marker = static_cast<unsigned char>(b[pos + 1]);
    if (pos + 4 > n) return std::nullopt;
    const std::uint64_t length = read_be(b, pos + 2, 2);
    // JFIF units 1 take the densities as dots per inch and units 2 as dots per centimetre (118
    // gives 118 * 254 / 100 = 299); other units give 72 on both axes, as does a zero density.
    if (marker == 0xE0 && pos + 9 <= n && at(b, pos + 4, std::string_view("JFIF\0", 5)) &&
        pos + 16 <= n) {
      const unsigned units = static_cast<unsigned char>(b[pos + 11]);
      const std::uint64_t x = read_be(b, pos + 12, 2);
      const std::uint64_t y = read_be(b, pos + 14, 2);
      auto density = [units](std::uint64_t d) -> std::uint32_t {
        if (d == 0) return kDefaultDpi;
        return static_cast<std::uint32_t>(units == 1 ? d : d * 254 / 100);
      };
      if (units == 1 || units == 2) {
        jfif = std::make_pair(density(x), density(y));
      } else {
        jfif = std::make_pair(kDefaultDpi, kDefaultDpi);
      }
    } else if (marker == 0xE1 && at(b, pos + 4, std::string_view("Exif\0\0", 6))) {
      // The TIFF header starts after the six-byte Exif tag; its resolution is kept only when both
      // axes resolve, and it is preferred to JFIF's.
      const auto directory = read_tiff_ifd(b.substr(pos + 10));
      if (directory && directory->dpi_x && directory->dpi_y) {
        exif = std::make_pair(*directory->dpi_x, *directory->dpi_y);
      }
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      // The frame header stores height before width, hence the swapped reads; only density
      // segments met before the frame count.
      if (pos + 9 > n) return std::nullopt;
      const auto dpi = exif ? *exif : jfif ? *jfif : std::make_pair(kDefaultDpi, kDefaultDpi);
      return ImageSize{static_cast<std::uint32_t>(read_be(b, pos + 7, 2)),
                       static_cast<std::uint32_t>(read_be(b, pos + 5, 2)), dpi.first,
                       dpi.second};
    } else if (marker == 0xDA) {
      return std::nullopt;  // image data before any frame header
    }
    // Steps from the FF over the marker byte and the segment: with pos 2 and length 16, the next
    // marker is looked for at 20.
    pos += 1 + length + 1;
  }
}

// The caller has seen more than 43 bytes, so these reads are in bounds; the size is right minus
// left and bottom minus top.
std::optional<ImageSize> sniff_emf(std::string_view b) {
  auto i32 = [&](std::size_t offset) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(le32(b, offset)));
  };
  const std::int64_t width = i32(32) - i32(24);
  const std::int64_t height = i32(36) - i32(28);
  // The frame's corners are signed 32-bit values; a difference that needs more is damage.
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 2540,
                   2540};
}

// The size is the difference of signed 16-bit corner pairs, and the one resolution field at 14
// serves both axes.
std::optional<ImageSize> sniff_wmf(std::string_view b) {
  if (b.size() < 16) return std::nullopt;
  auto i16 = [&](std::size_t offset) {
    return static_cast<std::int32_t>(static_cast<std::int16_t>(le16(b, offset)));
  };
  const std::int32_t width = i16(10) - i16(6);
  const std::int32_t height = i16(12) - i16(8);
  if (width < 0 || height < 0) return std::nullopt;
  const std::uint32_t dpi = le16(b, 14);
  return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), dpi,
                   dpi};
}

std::string_view skip_white_space(std::string_view s) { return trim_start(s); }

// Whether the character that ends just before s[pos] is white space.
bool white_space_before(std::string_view s, std::size_t pos) {
  // Steps back over at most three UTF-8 continuation bytes to a lead byte, decodes one character
  // there and accepts it only if it ends exactly at pos.
  if (pos == 0) return false;
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t cursor = start;
  const char32_t c = next_char(s, cursor);
  return cursor == pos && is_white_space_char(c);
}

}  // namespace

// The header's byte order governs every later field, and only the first directory is read; an
// entry whose tag and type run past the end rejects the whole directory. Tags 256 and 257 give
// width and height as 16- or 32-bit values, 282 and 283 point to the resolution rationals, and 296
// gives their unit.
std::optional<TiffDirectory> read_tiff_ifd(std::string_view b) {
  const std::uint64_t n = b.size();
  if (n < 8) return std::nullopt;
  bool little;
  if (at(b, 0, std::string_view("II*\0", 4))) {
    little = true;
  } else if (at(b, 0, std::string_view("MM\0*", 4))) {
    little = false;
  } else {
    return std::nullopt;
  }
  auto u = [&](std::uint64_t offset, std::size_t width) {
    return little ? read_le(b, offset, width) : read_be(b, offset, width);
  };
  const std::uint64_t directory = u(4, 4);
  if (directory + 2 > n) return std::nullopt;
  const std::uint64_t count = u(directory, 2);
  TiffDirectory result;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> x_resolution;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> y_resolution;
  std::optional<std::uint64_t> unit;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t entry = directory + 2 + 12 * k;
    if (entry + 4 > n) return std::nullopt;
    const std::uint64_t tag = u(entry, 2);
    const std::uint64_t type = u(entry + 2, 2);
    const std::uint64_t value = entry + 8;
    if (tag == 256 || tag == 257) {
      std::optional<std::uint32_t> v;
      if (type == 3 && value + 2 <= n) v = static_cast<std::uint32_t>(u(value, 2));
      if (type == 4 && value + 4 <= n) v = static_cast<std::uint32_t>(u(value, 4));
      (tag == 256 ? result.width : result.height) = v;
    } else if ((tag == 282 || tag == 283) && value + 4 <= n) {
      const std::uint64_t rational = u(value, 4);
      if (rational <= n - 8) {
        (tag == 282 ? x_resolution : y_resolution) =
            std::make_pair(u(rational, 4), u(rational + 4, 4));
      }
    } else if (tag == 296 && value + 2 <= n) {
      unit = u(value, 2);
    }
  }
  auto resolve = [&](const std::optional<std::pair<std::uint64_t, std::uint64_t>>& rational)
      -> std::optional<std::uint32_t> {
    if (!rational || !unit || rational->second == 0) return std::nullopt;
    const auto [numerator, denominator] = *rational;
    // Unit 2 takes the rational as dots per inch, rounded down, with values below one falling back
    // to 72; unit 3 is per centimetre, so 300/1 gives 300 * 254 / 100 = 762. Any other unit, or
    // none, leaves the resolution unknown.
    if (*unit == 2) {
      if (numerator < denominator) return kDefaultDpi;
      return static_cast<std::uint32_t>(numerator / denominator);
    }
    if (*unit == 3) {
      const std::uint64_t dpi = numerator * 254 / (denominator * 100);
      return dpi == 0 || dpi > kMaxU32 ? kDefaultDpi : static_cast<std::uint32_t>(dpi);
    }
    return std::nullopt;
  };
  result.dpi_x = resolve(x_resolution);
  result.dpi_y = resolve(y_resolution);
  return result;
}

// The byte at 15 picks the chunk variant and where its size lives; extended chunks store width and
// height minus one (799 means 800), and every variant reports 96 dots per inch.
std::optional<ImageSize> sniff_webp(std::string_view b) {
  const std::size_t n = b.size();
  if (n <= 15 || !at(b, 12, "VP8")) return std::nullopt;
  switch (b[15]) {
    case 'X':
      if (n < 30) return std::nullopt;
      return ImageSize{static_cast<std::uint32_t>(1 + read_le(b, 24, 3)),
                       static_cast<std::uint32_t>(1 + read_le(b, 27, 3)), 96, 96};
    case 'L': {
      if (n < 25 || static_cast<unsigned char>(b[20]) != 0x2F) return std::nullopt;
      const std::uint32_t bits = le32(b, 21);
      return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, 96, 96};
    }
    case ' ':
      if (n < 30 || !at(b, 23, "\x9D\x01\x2A")) return std::nullopt;
      return ImageSize{static_cast<std::uint32_t>(le16(b, 26) & 0x3FFF),
                       static_cast<std::uint32_t>(le16(b, 28) & 0x3FFF), 96, 96};
    default:
      return std::nullopt;
  }
}

// Matches name only where white space precedes it, so "width" is not found inside "stroke-width";
// spaces may surround the equals sign, and the value runs to the matching quote, or to the end
// when it never closes. For example, " height = '2in'" gives "2in".
std::optional<std::string_view> svg_attribute(std::string_view text, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (std::size_t found = text.find(name); found != std::string_view::npos;
       found = text.find(name, found + 1)) {
    if (!white_space_before(text, found)) continue;
    std::string_view rest = skip_white_space(text.substr(found + name.size()));
    if (rest.empty() || rest[0] != '=') continue;
    rest = skip_white_space(rest.substr(1));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) continue;
    const char quote = rest[0];
    rest.remove_prefix(1);
    return rest.substr(0, rest.find(quote));
  }
  return std::nullopt;
}

// Converts at 96 pixels to the inch, so "2in" gives 192 and "1pt" four thirds of a pixel; an
// unknown unit, an unparsed number, or a value clamped or cut down to zero gives no length.
std::optional<std::uint32_t> svg_length_px(std::string_view text) {
  const auto [number_text, unit] = split_length(text);
  double factor;
  if (unit.empty() || unit == "px") {
    factor = 1;
  } else if (unit == "in") {
    factor = 96;
  } else if (unit == "cm") {
    factor = 37.79527559055118;
  } else if (unit == "mm") {
    factor = 3.7795275590551185;
  } else if (unit == "pt") {
    factor = 1.3333333333333333;
  } else if (unit == "pc") {
    factor = 16;
  } else {
    return std::nullopt;
  }
  const auto number = parse_decimal(number_text);
  if (!number) return std::nullopt;
  const double px = std::min(std::max(*number * factor, 0.0), static_cast<double>(kMaxU32));
  const auto whole = static_cast<std::uint32_t>(saturating_u64(px));
  if (whole == 0) return std::nullopt;
  return whole;
}

std::optional<ImageSize> sniff_svg(std::string_view bytes) {
  std::string head;
  append_utf8_lossy(head, bytes.substr(0, kSvgHeadBytes));
  std::string_view s = head;
  while (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  s = skip_white_space(s);
  // Declarations, comments, instructions and a document type may come before the root.
  while (s.size() >= 2) {
    std::size_t end;
    if (s.substr(0, 2) == "<?") {
      end = s.find("?>", 2);
      if (end != std::string_view::npos) end += 2;
    } else if (s.substr(0, 4) == "<!--") {
      end = s.find("-->", 4);
      if (end != std::string_view::npos) end += 3;
    } else if (s.substr(0, 2) == "<!") {
      end = find_declaration_end(s, 2);
    } else {
      break;
    }
    // An unclosed declaration, comment or instruction leaves no root to find, so the bytes are not
    // taken as SVG.
    if (end == std::string_view::npos) return std::nullopt;
    s = skip_white_space(s.substr(end));
  }
  if (s.empty() || s[0] != '<') return std::nullopt;
  std::size_t name_end = 1;
  while (name_end < s.size() && s[name_end] != '\t' && s[name_end] != '\n' &&
         s[name_end] != '\r' && s[name_end] != ' ' && s[name_end] != '/' && s[name_end] != '>') {
    ++name_end;
  }
  std::string_view name = s.substr(1, name_end - 1);
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    name = name.substr(colon + 1);
  }
  if (name != "svg") return std::nullopt;
  std::string_view attributes;
  if (const std::size_t close = find_unquoted_gt(s, name_end); close != std::string_view::npos) {
    attributes = s.substr(name_end, close - name_end);
  } else if (bytes.size() <= kSvgHeadBytes) {
    return std::nullopt;  // a tag cut short by the head's end is read with no attributes
  }

  std::optional<std::pair<std::uint32_t, std::uint32_t>> view_box;
  if (const auto value = svg_attribute(attributes, "viewBox")) {
    std::vector<double> numbers;
    std::size_t i = 0;
    bool usable = true;
    // Reads up to four numbers split by white space or commas; one unparseable token, or fewer
    // than four, leaves viewBox out, and the third and fourth, clamped to the u32 range, give
    // width and height.
    while (numbers.size() < 4 && i < value->size()) {
      auto separator = [](char c) {
        return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',';
      };
      while (i < value->size() && separator((*value)[i])) ++i;
      std::size_t j = i;
      while (j < value->size() && !separator((*value)[j])) ++j;
      if (j == i) break;
      const auto number = parse_decimal(value->substr(i, j - i));
      if (!number) {
        usable = false;
        break;
      }
      numbers.push_back(*number);
      i = j;
    }
    if (usable && numbers.size() == 4) {
      auto clamp = [](double v) {
        return static_cast<std::uint32_t>(
            saturating_u64(std::min(std::max(v, 0.0), static_cast<double>(kMaxU32))));
      };
      view_box = std::make_pair(clamp(numbers[2]), clamp(numbers[3]));
    }
  }
  auto length = [&](std::string_view attribute) -> std::optional<std::uint32_t> {
    const auto value = svg_attribute(attributes, attribute);
    return value ? svg_length_px(*value) : std::nullopt;
  };
  const auto width = length("width");
  const auto height = length("height");
  // Each explicit length overrides its viewBox figure, so viewBox "0 0 400 300" with width "2in"
  // gives 192 by 300; without a viewBox both lengths are needed, otherwise 300 by 200 at 72 is
  // used.
  if (view_box) {
    return ImageSize{width.value_or(view_box->first), height.value_or(view_box->second), 96, 96};
  }
  if (width && height) return ImageSize{*width, *height, 96, 96};
  return ImageSize{300, 200, 72, 72};
}

// The first matching signature decides, with no fallback: a PNG with damaged chunks is refused
// rather than tried as SVG, which is tried only when nothing matches.
std::optional<ImageInfo> sniff_image(std::string_view b) {
  const std::size_t n = b.size();
  if (at(b, 0, "\x89PNG\r\n\x1A\n")) return with_type("image/png", "png", sniff_png(b));
  if (at(b, 0, "\xFF\xD8")) return with_type("image/jpeg", "jpeg", sniff_jpeg(b));
  if (n > 5 && (at(b, 0, "GIF87a") || at(b, 0, "GIF89a"))) {
    if (n < 10) return std::nullopt;
    return with_type("image/gif", "gif",
                     ImageSize{le16(b, 6), le16(b, 8), kDefaultDpi, kDefaultDpi});
  }
  if (n > 11 && at(b, 0, "RIFF") && at(b, 8, "WEBP")) {
    return with_type("image/webp", "webp", sniff_webp(b));
  }
  if (at(b, 0, std::string_view("II*\0", 4)) || at(b, 0, std::string_view("MM\0*", 4))) {
    const auto directory = read_tiff_ifd(b);
    if (!directory || !directory->width || !directory->height) return std::nullopt;
    return with_type("image/tiff", "tiff",
                     ImageSize{*directory->width, *directory->height,
                               directory->dpi_x.value_or(kDefaultDpi),
                               directory->dpi_y.value_or(kDefaultDpi)});
  }
  if (n > 43 && le32(b, 0) == 1 && at(b, 40, " EMF")) {
    return with_type("image/x-emf", "emf", sniff_emf(b));
  }
  if (n >= 4 && le32(b, 0) == 0x9AC6CDD7) return with_type("image/x-wmf", "wmf", sniff_wmf(b));
  return with_type("image/svg+xml", "svg", sniff_svg(b));
}

}  // namespace vel::package
