// The ODT reader: the input is split at each byte 0x01 into the parts of a package
// (content.xml, styles.xml, then pictures named Pictures/2, Pictures/3, …), zipped with our
// writer and read with pictures. A package either fails with a reader error or gives a tree
// whose JSON form reads back to the same tree, and reading without pictures gives the same
// tree.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "odt/reader.hpp"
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
    const std::string name = index == 0   ? "content.xml"
                             : index == 1 ? "styles.xml"
                                          : "Pictures/" + std::to_string(index);
    VEL_FUZZ_REQUIRE(!vel::package::add_zip_entry(writer, vel::package::deflated_entry_options(),
                                                  name, input.substr(start, end - start)));
    ++index;
    start = end + 1;
  }
  auto archive = writer.finish();
  VEL_FUZZ_REQUIRE(archive.has_value());
  auto with_media = vel::odt::read_odt_with_media(*archive);
  auto plain = vel::odt::read_odt(*archive);
  if (!with_media) {
    VEL_FUZZ_REQUIRE(!plain.has_value());
    (void)vel::odt::odt_error_text(with_media.error());
    return 0;
  }
  VEL_FUZZ_REQUIRE(plain.has_value());
  VEL_FUZZ_REQUIRE(*plain == with_media->document);
  for (const auto& [target, bytes] : with_media->media) {
    VEL_FUZZ_REQUIRE(target.rfind("Pictures/", 0) == 0 || target == "content.xml" ||
                     target == "styles.xml");
  }
  vel::fuzz::require_json_round_trip(with_media->document);
  return 0;
}
