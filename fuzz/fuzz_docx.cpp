// The DOCX reader: the input is split at each byte 0x01 into the parts of a package (document,
// styles, numbering, notes, relationships, then media), zipped with our writer and read with
// images. A package either fails with a reader error or gives a tree whose JSON form reads
// back to the same tree, and reading without images gives the same tree.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "docx/read/reader.hpp"
#include "package/zip_write.hpp"
#include "round_trip.hpp"

namespace {

constexpr std::string_view kPartNames[] = {
    "word/document.xml",          "word/styles.xml",
    "word/numbering.xml",         "word/footnotes.xml",
    "word/endnotes.xml",          "word/_rels/document.xml.rels",
    "word/_rels/footnotes.xml.rels", "word/_rels/endnotes.xml.rels",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  vel::package::ZipWriter writer;
  std::size_t index = 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\x01', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string name = index < std::size(kPartNames)
                                 ? std::string(kPartNames[index])
                                 : "word/media/image" + std::to_string(index) + ".png";
    VEL_FUZZ_REQUIRE(!vel::package::add_zip_entry(writer, vel::package::deflated_entry_options(),
                                                  name, input.substr(start, end - start)));
    ++index;
    start = end + 1;
  }
  auto archive = writer.finish();
  VEL_FUZZ_REQUIRE(archive.has_value());
  auto with_media = vel::docx::read_docx_with_media(*archive);
  auto plain = vel::docx::read_docx(*archive);
  if (!with_media) {
    (void)vel::docx::docx_error_text(with_media.error());
    return 0;
  }
  VEL_FUZZ_REQUIRE(plain.has_value());
  VEL_FUZZ_REQUIRE(*plain == with_media->document);
  vel::fuzz::require_json_round_trip(with_media->document);
  return 0;
}
