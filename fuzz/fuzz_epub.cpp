// The EPUB reader: the input is split at each byte 0x01 into the parts of a book
// (META-INF/container.xml, OEBPS/content.opf, then OEBPS/ch1.xhtml, OEBPS/ch2.xhtml and
// OEBPS/images/3, OEBPS/images/4, …), zipped with our writer and read with media. A book
// either fails with a reader error or gives a tree whose JSON form reads back to the same
// tree, and reading without media gives the same tree.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "epub/epub_reader.hpp"
#include "round_trip.hpp"
#include "zip_parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto part_name = [](std::size_t index) -> std::string {
    return index == 0   ? "META-INF/container.xml"
           : index == 1 ? "OEBPS/content.opf"
           : index <= 3 ? "OEBPS/ch" + std::to_string(index - 1) + ".xhtml"
                        : "OEBPS/images/" + std::to_string(index);
  };
  const std::string archive = vel::fuzz::zip_parts(input, part_name);
  auto with_media = vel::epub::read_epub_with_media(archive);
  auto plain = vel::epub::read_epub(archive);
  if (!with_media) {
    VEL_FUZZ_REQUIRE(!plain.has_value());
    VEL_FUZZ_REQUIRE(!vel::epub::epub_error_text(with_media.error()).empty());
    return 0;
  }
  VEL_FUZZ_REQUIRE(plain.has_value());
  VEL_FUZZ_REQUIRE(*plain == with_media->document);
  vel::fuzz::require_json_round_trip(with_media->document);
  return 0;
}
