// The Markdown writer: the first byte picks the flavour. A text that reads is written back
// in its flavour, and what is written reads again; only the reader's nesting limit may stop
// it, as the writer may nest what it writes a level or two deeper.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "core/utf8.hpp"
#include "markdown/read/reader.hpp"
#include "markdown/write/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (vel::check_utf8(text)) return 0;
  using namespace vel::markdown;
  const auto flavour = static_cast<MarkdownReadFlavour>(data[0] % 3);
  auto tree = read_markdown(text, flavour);
  if (!tree) return 0;
  std::string written;
  switch (flavour) {
    case MarkdownReadFlavour::CommonMark:
      written = write_commonmark(*tree);
      break;
    case MarkdownReadFlavour::Gfm:
      written = data[0] % 2 == 0 ? write_gfm(*tree) : write_notebook_markdown(*tree);
      break;
    case MarkdownReadFlavour::Markdown:
      written = write_pandoc_markdown(*tree);
      break;
  }
  VEL_FUZZ_REQUIRE(!vel::check_utf8(written));
  VEL_FUZZ_REQUIRE(written.find('\0') == std::string::npos);
  auto again = read_markdown(written, flavour);
  VEL_FUZZ_REQUIRE(again || again.error().kind == MarkdownError::Kind::TooDeep);
  return 0;
}
