// Image sniffing: any bytes give nothing or a result whose four numbers are all above 0.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "package/sniff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto info = vel::package::sniff_image(input)) {
    VEL_FUZZ_REQUIRE(info->pixel_width > 0 && info->pixel_height > 0);
    VEL_FUZZ_REQUIRE(info->dpi_x > 0 && info->dpi_y > 0);
    VEL_FUZZ_REQUIRE(!info->media_type.empty() && !info->extension.empty());
  }
  (void)vel::package::read_tiff_ifd(input);
  return 0;
}
