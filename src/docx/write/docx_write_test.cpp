#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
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

// How many candidate names the namer has asked for: a function pointer carries no state, so
// the count lives here, read by the one test that sets it going.
std::size_t candidates_made = 0;

std::string counted_bookmark_name(std::string_view id, std::size_t n) {
  ++candidates_made;
  return kBookmarkRules.make(id, n);
}

// Pairs of linked 40-character identifiers that share their first 37, each also with "-"
// after it: the name made from the second of a pair is the first, and past nine its numbered
// names, cut to 40 characters, are those of every other pair. Each identifier is to try a few
// names, not as many as there are pairs before it.
TEST(DocxBookmarkNames, NamesCutAlikeAreFoundInLinearTime) {
  constexpr std::size_t kPairs = 4000;
  std::vector<std::string> owned;
  for (std::size_t i = 0; i < kPairs; ++i) {
    std::string id(37, 'a');
    for (std::size_t place = 36 * 36; place > 0; place /= 36) {
      id += "0123456789abcdefghijklmnopqrstuvwxyz"[i / place % 36];
    }
    owned.push_back(id);
    owned.push_back(id + "-");
  }
  const std::vector<std::string_view> ids(owned.begin(), owned.end());
  const ast::AnchorRules rules{kBookmarkRules.usable, kBookmarkRules.fold,
                               counted_bookmark_name};
  Budget budget = Budget::unlimited();
  candidates_made = 0;
  const ast::AnchorNames names(ids, rules, budget);
  EXPECT_LE(candidates_made, 4 * ids.size()) << candidates_made;
  std::unordered_set<std::string> folded;
  for (const std::string_view id : ids) {
    const std::string_view name = names.name(id);
    EXPECT_TRUE(kBookmarkRules.usable(name)) << id << " " << name;
    std::string key;
    kBookmarkRules.fold(name, key);
    EXPECT_TRUE(folded.insert(key).second) << id << " " << name;
  }
}

}  // namespace
}  // namespace vel::docx
