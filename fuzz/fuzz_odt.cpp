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
#include "round_trip.hpp"
#include "zip_parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto part_name = [](std::size_t index) -> std::string {
    return index == 0   ? "content.xml"
           : index == 1 ? "styles.xml"
                        : "Pictures/" + std::to_string(index);
  };
  const std::string archive = vel::fuzz::zip_parts(input, part_name);
  auto with_media = vel::odt::read_odt_with_media(archive);
  auto plain = vel::odt::read_odt(archive);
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
