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
#include "package/zip_write.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  vel::package::ZipWriter writer;
  std::size_t index = 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\x01', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string name = index == 0   ? "META-INF/container.xml"
                             : index == 1 ? "OEBPS/content.opf"
                             : index <= 3 ? "OEBPS/ch" + std::to_string(index - 1) + ".xhtml"
                                          : "OEBPS/images/" + std::to_string(index);
    VEL_FUZZ_REQUIRE(!vel::package::add_zip_entry(writer, vel::package::deflated_entry_options(),
                                                  name, input.substr(start, end - start)));
    ++index;
    start = end + 1;
  }
  auto archive = writer.finish();
  VEL_FUZZ_REQUIRE(archive.has_value());
  auto with_media = vel::epub::read_epub_with_media(*archive);
  auto plain = vel::epub::read_epub(*archive);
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
