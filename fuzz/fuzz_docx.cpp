// The DOCX reader: the input is split at each byte 0x01 into the parts of a package (document,
// styles, numbering, notes, relationships, the package's relationships, then media), zipped
// with our writer and read with images. A package either fails with a reader error or gives a
// tree whose JSON form reads back to the same tree, and reading without images gives the same
// tree.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "docx/read/reader.hpp"
#include "round_trip.hpp"
#include "zip_parts.hpp"

namespace {

constexpr std::string_view kPartNames[] = {
    "word/document.xml",          "word/styles.xml",
    "word/numbering.xml",         "word/footnotes.xml",
    "word/endnotes.xml",          "word/_rels/document.xml.rels",
    "word/_rels/footnotes.xml.rels", "word/_rels/endnotes.xml.rels",
    "_rels/.rels",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto part_name = [](std::size_t index) -> std::string {
    return index < std::size(kPartNames) ? std::string(kPartNames[index])
                                         : "word/media/image" + std::to_string(index) + ".png";
  };
  const std::string archive = vel::fuzz::zip_parts(input, part_name);
  auto with_media = vel::docx::read_docx_with_media(archive);
  auto plain = vel::docx::read_docx(archive);
  if (!with_media) {
    (void)vel::docx::docx_error_text(with_media.error());
    return 0;
  }
  VEL_FUZZ_REQUIRE(plain.has_value());
  VEL_FUZZ_REQUIRE(*plain == with_media->document);
  vel::fuzz::require_json_round_trip(with_media->document);
  return 0;
}
