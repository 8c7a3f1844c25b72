// The package XML scans: any bytes either fail cleanly or give a tree, a stream of body
// elements that ends, and an offset that points at a tag.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "package/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)vel::package::parse_xml(input);

  const std::string_view path[] = {"body", "text"};
  if (auto cursor = vel::package::find_xml_path(input, path)) {
    while (true) {
      auto next = vel::package::parse_xml_body(*cursor);
      if (!next || !*next) break;
    }
    VEL_FUZZ_REQUIRE(cursor->finished);
    auto after = vel::package::parse_xml_body(*cursor);
    VEL_FUZZ_REQUIRE(after && !*after);
  }

  if (auto found = vel::package::find_xml_element(input, "body"); found && *found) {
    const std::size_t skipped = input.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    VEL_FUZZ_REQUIRE(skipped + **found < size && input[skipped + **found] == '<');
  }
  return 0;
}
