#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/write/render.hpp"

namespace vel::docx {
namespace {

using namespace std::string_view_literals;

std::string text(std::string_view in) {
  std::string out;
  escape_docx_text(in, out);
  return out;
}

std::string attribute(std::string_view in) {
  std::string out;
  escape_docx_attribute(in, out);
  return out;
}

TEST(DocxEscape, EntitiesControlsAndNonCharacters) {
  const struct {
    std::string_view input, text, attribute;
  } cases[] = {
      {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
      {"\"q\" 'a'", "\"q\" 'a'", "&quot;q&quot; 'a'"},
      {"a\tb", "a\tb", "a\tb"},
      {"a\nb\r\x01\x1F"sv, "ab", "ab"},
      {"\0x"sv, "x", "x"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF", "\xEF\xBF\xBD|\xEF\xBF\xBD", "\xEF\xBF\xBD|\xEF\xBF\xBD"},
      // Characters next to the two non-characters, and a cut-off lead byte, stay.
      {"\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF", "\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF",
       "\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF"},
      {"\x7F\xC2\x85", "\x7F\xC2\x85", "\x7F\xC2\x85"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.input), c.text) << c.input;
    EXPECT_EQ(attribute(c.input), c.attribute) << c.input;
  }
}

TEST(DocxImageSize, UnitsAndRejections) {
  const struct {
    std::string_view value;
    std::optional<std::int64_t> emu;
  } cases[] = {
      {"2in", 2 * 914400},  {"10px", 127000},    {"10pt", 127000}, {"10", 127000},
      {" 1.5cm ", 540000},  {"3mm", 108000},     {"0.5in", 457200}, {"50%", std::nullopt},
      {"2em", std::nullopt}, {"2x", std::nullopt}, {"2inch", std::nullopt},
      {"0", std::nullopt},  {"-3in", std::nullopt}, {"", std::nullopt}, {"in", std::nullopt},
      {"abc", std::nullopt}, {"1e300in", INT64_MAX}, {"1E2", 1270000},
  };
  for (const auto& c : cases) {
    const std::vector<std::pair<std::string, std::string>> attributes = {
        {"height", "7in"}, {"width", std::string(c.value)}, {"width", "9in"}};
    EXPECT_EQ(image_size_attribute(attributes, "width"), c.emu) << c.value;
  }
  EXPECT_EQ(image_size_attribute({}, "width"), std::nullopt);
}

// Levels past the limit are left out instead of deepening the stack.
TEST(DocxNesting, DeepQuotesAreCut) {
  const auto quoted = [](int depth) {
    ast::Blocks blocks;
    blocks.emplace_back(ast::Para{{ast::Inline(ast::Str{"bottom"})}});
    for (int i = 0; i < depth; ++i) {
      ast::Blocks outer;
      outer.emplace_back(ast::BlockQuote{std::move(blocks)});
      blocks = std::move(outer);
    }
    return blocks;
  };
  const auto render = [](const ast::Blocks& blocks) {
    const media::NoResources none;
    DocxWriteState state(none);
    Budget budget = Budget::unlimited();
    state.budget = &budget;
    std::string out;
    write_docx_blocks(state, blocks, out);
    EXPECT_EQ(state.depth, 0);
    return out;
  };
  EXPECT_NE(render(quoted(kMaxNesting - 1)).find("bottom"), std::string::npos);
  EXPECT_EQ(render(quoted(kMaxNesting)), "");
  EXPECT_EQ(render(quoted(kMaxNesting + 50)), "");
}

}  // namespace
}  // namespace vel::docx
