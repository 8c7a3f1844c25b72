// The highlighter: the first byte picks the language; every line's token texts must make
// up the line exactly, with the state carried from line to line.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "core/utf8.hpp"
#include "highlight/highlight.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kLanguages[] = {"c", "python", "rust", "ruby", "bash"};
  const std::string_view language = kLanguages[data[0] % 5];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Code blocks come from a tree, whose texts are always valid UTF-8.
  if (vel::check_utf8(rest)) return 0;
  vel::highlight::HighlightState state;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    const auto tokens = vel::highlight::highlight_line(line, language, state);
    std::string joined;
    for (const auto& token : tokens) joined += token.text;
    VEL_FUZZ_REQUIRE(joined == line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
