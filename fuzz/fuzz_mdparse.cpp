// The CommonMark parser: the first byte switches extensions on (one bit each for groups of
// them), the rest is the text. Any UTF-8 text must parse without a fault.
#include <cstdint>
#include <string_view>

#include "core/utf8.hpp"
#include "markdown/parse/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (vel::check_utf8(text)) return 0;
  const std::uint8_t bits = data[0];
  vel::markdown::parse::Options options;
  options.tables = options.strikethrough = options.task_lists = bits & 1;
  options.extended_autolinks = options.footnotes = bits & 2;
  options.dollar_math = options.superscript = options.subscript = bits & 4;
  options.inline_footnotes = options.definition_lists = bits & 8;
  options.heading_attributes = options.fenced_code_attributes = bits & 16;
  options.inline_code_attributes = options.link_attributes = bits & 16;
  options.smart_punctuation = bits & 32;
  options.front_matter = bits & 64;
  const auto tree = vel::markdown::parse::parse_markdown(text, options);
  (void)tree;
  return 0;
}
