/*
 * Tests sniff_image, read_tiff_ifd, svg_attribute and svg_length_px on image headers assembled
 * byte by byte, so each case holds just the fields under test. The helpers above the tests each
 * build one format or one piece of it (a PNG chunk, a JPEG segment, a TIFF entry), and the pieces
 * nest: tiff inside exif, exif inside jpeg. describe turns a result into one line of text, so the
 * table of cases compares strings. The last tests cut the shortest valid headers short at every
 * length, and check attribute and length parsing on its own.
 */
#include "package/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

#include "package/bytes.hpp"

namespace vel::package {
namespace {

// Writes the low width bytes of value, most significant first, as i counts from width-1 down to 0:
// be(13, 4) gives 00 00 00 0D. Higher bytes are dropped.
std::string be(std::uint64_t value, std::size_t width) {
  std::string out;
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

std::string le(std::uint64_t value, std::size_t width) {
  std::string out;
  append_le(out, value, width);
  return out;
}

// The four zero bytes stand where the chunk's CRC goes; the pHYs cases still expect their values,
// so the sniffer reads them without checking it.
std::string png_chunk(std::string_view type, const std::string& data) {
  return be(data.size(), 4) + std::string(type) + data + be(0, 4);
}

// The 24 bytes every PNG needs, then the given chunks.
std::string png(std::uint32_t width, std::uint32_t height, const std::string& chunks = "") {
  // Without chunks this stops right after width and height, 24 bytes, the shortest PNG the sniffer
  // accepts.
  std::string out = "\x89PNG\r\n\x1A\n" + be(13, 4) + "IHDR" + be(width, 4) + be(height, 4);
  if (chunks.empty()) return out;
  // The rest of IHDR (five bytes, then a zero CRC) comes first, so the given chunks start at
  // offset 33.
  return out + std::string(5, '\0') + be(0, 4) + chunks;
}

// Density per unit, then the unit byte, 1 being per metre: 3780 × 0.0254 gives 96 dpi and 2835
// gives 72.
std::string phys(std::uint32_t x, std::uint32_t y, char unit) {
  return png_chunk("pHYs", be(x, 4) + be(y, 4) + std::string(1, unit));
}

// Both densities are per centimetre when units is 2: 118 × 2.54 = 299.72, which the cases expect
// as 299.
std::string jfif(char units, std::uint16_t x, std::uint16_t y) {
  return std::string("\xFF\xE0", 2) + be(16, 2) + std::string("JFIF\0\x01\x02", 7) +
         std::string(1, units) + be(x, 2) + be(y, 2) + std::string(2, '\0');
}

// A big-endian TIFF structure holding the given 12-byte entries, then extra bytes.
std::string tiff(const std::vector<std::string>& entries, const std::string& tail = "") {
  // The directory starts at offset 8 and has no next-directory offset, so tail begins at 10 + 12 ×
  // entries. Four entries put it at 58 and five at 70, which is why the resolution entries hold
  // those offsets.
  std::string out = std::string("MM\0*", 4) + be(8, 4) + be(entries.size(), 2);
  for (const auto& e : entries) out += e;
  return out + tail;
}

// The value is padded with zeros on the right, so a 2-byte SHORT sits in the field's first two
// bytes: 640 becomes 02 80 00 00.
std::string tiff_entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value,
                       std::size_t value_width = 4) {
  std::string field = be(value, value_width);
  field.resize(4, '\0');
  return be(tag, 2) + be(type, 2) + be(1, 4) + field;
}

// The segment length counts its own two bytes and the six identifier bytes: size + 8. Offsets
// inside stay relative to the TIFF header, hence 46 = 10 + 12 × 3 in the Exif case.
std::string exif(const std::string& tiff_bytes) {
  return std::string("\xFF\xE1", 2) + be(tiff_bytes.size() + 8, 2) +
         std::string("Exif\0\0", 6) + tiff_bytes;
}

// Height 50 comes before width 100, so the sniffer reports 100x50.
const std::string kJpegFrame = std::string("\xFF\xC0", 2) + be(17, 2) + "\x08" + be(50, 2) +
                               be(100, 2);

// The frame always comes last, so every segment before it must be stepped over for a size to be
// found.
std::string jpeg(const std::string& segments) {
  return std::string("\xFF\xD8", 2) + segments + kJpegFrame;
}

// kind completes the chunk name: ' ', 'L' and 'X' are the three forms the sniffer reads, and 'Y'
// is expected to give nothing.
std::string webp(char kind, const std::string& body) {
  return "RIFF" + le(0, 4) + "WEBPVP8" + std::string(1, kind) + body;
}

// The four bounds sit at offsets 24 to 39, and the signature at 40. The size is right − left by
// bottom − top, so a reversed or overflowing span gives nothing.
std::string emf(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return le(1, 4) + std::string(20, '\0') + le(static_cast<std::uint32_t>(left), 4) +
         le(static_cast<std::uint32_t>(top), 4) + le(static_cast<std::uint32_t>(right), 4) +
         le(static_cast<std::uint32_t>(bottom), 4) + " EMF";
}

std::string wmf(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                std::uint16_t units) {
  // The bounds are signed 16-bit numbers: −10 to 10 measures 20, and units of 0 gives nothing.
  return le(0x9AC6CDD7, 4) + le(0, 2) + le(static_cast<std::uint16_t>(left), 2) +
         le(static_cast<std::uint16_t>(top), 2) + le(static_cast<std::uint16_t>(right), 2) +
         le(static_cast<std::uint16_t>(bottom), 2) + le(units, 2);
}

// Gives every field in one line, so a failing case prints all of them at once.
std::string describe(const std::optional<ImageInfo>& info) {
  if (!info) return "nothing";
  return std::string(info->media_type) + " " + std::string(info->extension) + " " +
         std::to_string(info->pixel_width) + "x" + std::to_string(info->pixel_height) + " @" +
         std::to_string(info->dpi_x) + "," + std::to_string(info->dpi_y);
}

TEST(SniffImage, ReadsSizeAndResolution) {
  // No resolution-unit entry is present, and the case expects 72, so the rational 300/1 at offset
  // 58 goes unused.
  const std::string tiff_resolution =
      tiff({tiff_entry(256, 3, 640, 2), tiff_entry(257, 4, 480), tiff_entry(282, 5, 58),
            tiff_entry(283, 5, 58)},
           be(300, 4) + be(1, 4));
  // Notable expectations: a pHYs after IDAT is ignored, fill FF bytes before a marker are skipped,
  // a stray byte where a marker belongs or a scan before the frame gives nothing, and an SVG
  // length falls back to the viewBox, so 10mm is 37.79 px, which becomes 37.
  const struct {
    std::string bytes;
    std::string_view expected;
  } cases[] = {
      {png(100, 50), "image/png png 100x50 @72,72"},
      {png(100, 50, phys(2835, 2835, 1)), "image/png png 100x50 @72,72"},
      {png(100, 50, phys(3780, 2835, 1)), "image/png png 100x50 @96,72"},
      {png(100, 50, phys(39, 39, 1)), "image/png png 100x50 @72,72"},
      {png(100, 50, phys(3780, 3780, 0)), "image/png png 100x50 @72,72"},
      {png(100, 50, png_chunk("IDAT", "x") + phys(3780, 3780, 1)), "image/png png 100x50 @72,72"},
      {png(0, 50), "nothing"},
      {jpeg(""), "image/jpeg jpeg 100x50 @72,72"},
      {jpeg(jfif(2, 118, 118)), "image/jpeg jpeg 100x50 @299,299"},
      {jpeg(jfif(1, 300, 0)), "image/jpeg jpeg 100x50 @300,72"},
      {jpeg(jfif(0, 300, 300)), "image/jpeg jpeg 100x50 @72,72"},
      {jpeg(jfif(2, 118, 118) +
            exif(tiff({tiff_entry(282, 5, 46), tiff_entry(283, 5, 46), tiff_entry(296, 3, 2, 2)},
                      be(300, 4) + be(1, 4)))),
       "image/jpeg jpeg 100x50 @300,300"},
      {jpeg(std::string("\xFF\xFF\xFF", 3) + std::string("\xE2", 1) + be(4, 2) + "ab"),
       "image/jpeg jpeg 100x50 @72,72"},
      {jpeg(std::string("\xFF\xE2", 2) + be(4, 2) + "ab" + "x"), "nothing"},
      {std::string("\xFF\xD8\xFF\xDA", 4) + be(2, 2) + kJpegFrame, "nothing"},
      {"GIF89a" + le(100, 2) + le(50, 2), "image/gif gif 100x50 @72,72"},
      {"GIF87a" + le(100, 2) + "\x32", "nothing"},
      {webp('L', le(0, 4) + "\x2F" + le(99 | (49 << 14), 4)), "image/webp webp 100x50 @96,96"},
      {webp('X', std::string(8, '\0') + le(99, 3) + le(49, 3)), "image/webp webp 100x50 @96,96"},
      {webp(' ', std::string(7, '\0') + "\x9D\x01\x2A" + le(100, 2) + le(50, 2)),
       "image/webp webp 100x50 @96,96"},
      {webp('Y', std::string(20, '\0')), "nothing"},
      {tiff_resolution, "image/tiff tiff 640x480 @72,72"},
      {tiff({tiff_entry(256, 3, 640, 2), tiff_entry(257, 3, 480, 2), tiff_entry(282, 5, 70),
             tiff_entry(283, 5, 70), tiff_entry(296, 3, 2, 2)},
            be(300, 4) + be(1, 4)),
       "image/tiff tiff 640x480 @300,300"},
      {tiff({tiff_entry(256, 3, 640, 2), tiff_entry(257, 3, 480, 2), tiff_entry(282, 5, 70),
             tiff_entry(283, 5, 70), tiff_entry(296, 3, 3, 2)},
            be(118, 4) + be(1, 4)),
       "image/tiff tiff 640x480 @299,299"},
      {tiff({tiff_entry(256, 3, 640, 2), tiff_entry(257, 3, 480, 2), tiff_entry(282, 5, 70),
             tiff_entry(283, 5, 70), tiff_entry(296, 3, 2, 2)},
            be(1, 4) + be(2, 4)),
       "image/tiff tiff 640x480 @72,72"},
      {tiff({tiff_entry(256, 3, 640, 2), tiff_entry(257, 1, 480)}), "nothing"},
      {emf(0, 0, 2540, 1270), "image/x-emf emf 2540x1270 @2540,2540"},
      {emf(10, 0, 5, 1270), "nothing"},
      {emf(-2, 0, INT32_MAX, 1270), "nothing"},
      {wmf(0, 0, 1440, 720, 1440), "image/x-wmf wmf 1440x720 @1440,1440"},
      {wmf(-10, -10, 10, 10, 96), "image/x-wmf wmf 20x20 @96,96"},
      {wmf(0, 0, 1440, 720, 0), "nothing"},
      {wmf(10, 0, 0, 720, 96), "nothing"},
      {"<svg width='2in' height='1in'>", "image/svg+xml svg 192x96 @96,96"},
      {"<svg viewBox='0 0 300 150'>", "image/svg+xml svg 300x150 @96,96"},
      {"<svg>", "image/svg+xml svg 300x200 @72,72"},
      {"<svg width=\"50%\" height=\"10mm\" viewBox=\"0,0 , 300 150\">",
       "image/svg+xml svg 300x37 @96,96"},
      {"<svg width='50%' height='10'>", "image/svg+xml svg 300x200 @72,72"},
      {"<svg viewBox='0 0 0 150'>", "nothing"},
      {"<svg viewBox='0 0 x 150' width='10' height='20'>", "image/svg+xml svg 10x20 @96,96"},
      {"<svg width='1e400' height='20'>", "image/svg+xml svg 300x200 @72,72"},
      {"<svg width='99999999999' height='-5' viewBox='0 0 1 2'>",
       "image/svg+xml svg 4294967295x2 @96,96"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF  <?xml version='1.0'?>\n<!-- a comment > -->\n"
       "<!DOCTYPE svg [ <!ENTITY x '>'> ]>\n<svg:svg xmlns:svg='urn:svg' data-width='9' "
       "width = \"12pt\" height='3pc'/>",
       "image/svg+xml svg 16x48 @96,96"},
      {"<html><svg width='2in' height='1in'>", "nothing"},
      {"<svgx width='2in' height='1in'>", "nothing"},
      {"<svg width='2in' height='1in'", "nothing"},
      {"<!-- unclosed <svg>", "nothing"},
      {"", "nothing"},
      {"x", "nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(sniff_image(c.bytes)), c.expected) << c.bytes;
}

// The 70000-byte attribute carries the tag's end beyond the part of the text the sniffer reads, so
// the defaults come back.
TEST(SniffImage, ReadsTheHeadOfALongSvgOnly) {
  std::string svg = "<svg width='2in' height='1in' a='";
  svg += std::string(70000, 'x') + "'>";
  // The tag runs past the head: read as one without attributes.
  EXPECT_EQ(describe(sniff_image(svg)), "image/svg+xml svg 300x200 @72,72");
}

// The TIFF fixture is cut to 32 bytes: entries start at 10, and the second entry's value field
// starts at 30, so 32 ends just after its 2-byte SHORT.
TEST(SniffImage, NeedsEveryByteOfTheHeaders) {
  // Each fixture is the shortest of its kind; every shorter prefix is nothing.
  const std::string fixtures[] = {
      png(100, 50),
      std::string("\xFF\xD8", 2) + kJpegFrame.substr(0, 9),
      "GIF89a" + le(100, 2) + le(50, 2),
      webp('L', le(0, 4) + "\x2F" + le(99 | (49 << 14), 4)),
      webp('X', std::string(8, '\0') + le(99, 3) + le(49, 3)),
      webp(' ', std::string(7, '\0') + "\x9D\x01\x2A" + le(100, 2) + le(50, 2)),
      tiff({tiff_entry(256, 3, 640, 2), tiff_entry(257, 3, 480, 2)}).substr(0, 32),
      emf(0, 0, 2540, 1270),
      wmf(0, 0, 1440, 720, 1440),
      "<svg>",
  };
  for (const auto& bytes : fixtures) {
    ASSERT_TRUE(sniff_image(bytes)) << bytes;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_EQ(sniff_image(bytes.substr(0, n)), std::nullopt) << n << " of " << bytes;
    }
  }
}

// Cases that give nothing: a header with no directory offset, an offset past the end, or an entry
// cut before its type.
TEST(SniffImage, ReadsTiffDirectories) {
  EXPECT_EQ(read_tiff_ifd("II*\0"), std::nullopt);
  EXPECT_EQ(read_tiff_ifd(std::string("II*\0", 4) + le(100, 4)), std::nullopt);
  // An entry cut before its type invalidates the whole directory.
  EXPECT_EQ(read_tiff_ifd(std::string("II*\0", 4) + le(8, 4) + le(2, 2) + le(256, 2) + le(3, 2) +
                          le(1, 4) + le(7, 2) + le(0, 2) + le(257, 2)),
            std::nullopt);
  // A later entry of the same tag decides again.
  const auto directory = read_tiff_ifd(std::string("II*\0", 4) + le(8, 4) + le(2, 2) +
                                       le(256, 2) + le(3, 2) + le(1, 4) + le(7, 4) +
                                       le(256, 2) + le(9, 2) + le(1, 4) + le(7, 4));
  // The second entry repeats the tag with a type the reader does not take as a width, so it clears
  // the width rather than keeping 7.
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->width, std::nullopt);
}

TEST(SniffImage, ReadsSvgAttributesAndLengths) {
  // A name matches only after whitespace (a no-break space counts too), so neither data-width nor
  // a name at the very start matches. An unquoted value gives nothing, and an unclosed quote runs
  // to the end of the text.
  EXPECT_EQ(svg_attribute(" data-width='1' width='2'", "width"), "2");
  EXPECT_EQ(svg_attribute("\twidth\n=\n\"3\"", "width"), "3");
  EXPECT_EQ(svg_attribute("\xC2\xA0width='4'", "width"), "4");  // a no-break space before
  EXPECT_EQ(svg_attribute(" width='5", "width"), "5");
  EXPECT_EQ(svg_attribute(" width=5", "width"), std::nullopt);
  EXPECT_EQ(svg_attribute("width='6'", "width"), std::nullopt);
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> px;
  } lengths[] = {
      {"10", 10},     {" 10px ", 10}, {"1in", 96},     {"2.54cm", 96},  {"25.4mm", 96},
      {"72pt", 96},   {"6pc", 96},    {"0.5", std::nullopt}, {"-3", std::nullopt},
      {"5em", std::nullopt}, {"50%", std::nullopt}, {"px", std::nullopt},
      {"1e10", 4294967295u}, {"10 px", std::nullopt},
  };
  // A length is rounded down: 0.5 becomes 0 and gives nothing, and 1e10 is held at the largest
  // 32-bit value.
  for (const auto& c : lengths) EXPECT_EQ(svg_length_px(c.text), c.px) << c.text;
}

}  // namespace
}  // namespace vel::package
