// The HTML reader: the first byte picks the entry whose tree is checked (page or EPUB
// chapter). Any text either fails with a reader error or gives a tree whose JSON form reads
// back to the same tree; a page never holds raw HTML, and both entries meet the nesting limit
// on the same texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "check.hpp"
#include "core/utf8.hpp"
#include "html/read/reader.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The reader takes validated UTF-8, as the pipeline guarantees.
  if (vel::check_utf8(text)) return 0;
  using namespace vel::html;
  auto page = read_html(text);
  vel::ast::NoteBudget budget;
  auto chapter = read_epub_chapter(text, budget);
  const auto too_deep = [](const auto& result) {
    return !result && result.error().kind == HtmlError::Kind::TooDeep;
  };
  const auto note_copies = [](const auto& result) {
    return !result && result.error().kind == HtmlError::Kind::TooManyNoteCopies;
  };
  // Note copies are charged as they are made, so one entry may stop on them first.
  if (!note_copies(page) && !note_copies(chapter)) {
    VEL_FUZZ_REQUIRE(too_deep(page) == too_deep(chapter));
  }
  if (page) {
    std::string json;
    vel::ast::tree_to_json(*page, json);
    VEL_FUZZ_REQUIRE(json.find("{\"t\":\"RawInline\"") == std::string::npos);
  }
  auto& checked = data[0] % 2 == 0 ? page : chapter;
  if (!checked) {
    (void)html_error_text(checked.error());
    return 0;
  }
  vel::fuzz::require_json_round_trip(*checked);
  return 0;
}
