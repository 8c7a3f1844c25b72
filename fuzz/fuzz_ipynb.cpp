// The notebook reader, and the writer on what it read: any text either fails with a
// notebook error or gives a tree whose JSON form reads back, and the notebook written from
// that tree is one JSON object with its cells.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "core/utf8.hpp"
#include "ipynb/notebook.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The reader takes validated UTF-8, as the pipeline guarantees.
  if (vel::check_utf8(text)) return 0;
  using namespace vel::ipynb;
  auto read = read_notebook_with_media(text);
  if (!read) {
    (void)notebook_error_text(read.error());
    return 0;
  }
  vel::fuzz::require_json_round_trip(read->document);
  const auto resources = vel::media::media_map_resolver(read->media);
  auto written = write_notebook(read->document, resources);
  VEL_FUZZ_REQUIRE(written.has_value());
  auto value = parse_json_value(*written);
  VEL_FUZZ_REQUIRE(value.has_value() && value->is_object() && value->find("cells") != nullptr);
  return 0;
}
