// The Markdown reader: the first byte picks the flavour. Any text either fails with a
// reader error or gives a tree whose JSON form reads back to the same tree.
#include <cstdint>
#include <string_view>

#include "core/utf8.hpp"
#include "markdown/read/reader.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The reader takes validated UTF-8, as the pipeline guarantees.
  if (vel::check_utf8(text)) return 0;
  using namespace vel::markdown;
  auto tree = data[0] % 3 == 0   ? read_commonmark(text)
              : data[0] % 3 == 1 ? read_gfm(text)
                                 : read_pandoc_markdown(text);
  if (!tree) {
    (void)markdown_error_text(tree.error());
    return 0;
  }
  vel::fuzz::require_json_round_trip(*tree);
  return 0;
}
