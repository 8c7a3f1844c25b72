/*
 * Table-driven checks of row splitting and delimiter alignment, each failure reporting the input
 * it came from.
 */
#include "markdown/read/tables.hpp"

#include <gtest/gtest.h>

namespace vel::markdown {
namespace {

using Cells = std::vector<std::string>;

TEST(Tables, SplitsRows) {
  const struct {
    std::string_view line;
    Cells cells;
  } cases[] = {
      {"| a \\| b | c |", {" a \\| b ", " c "}},
      {"a | `x | y` | b", {"a ", " `x | y` ", " b"}},
      {"`` a ` | b `` | c", {"`` a ` | b `` ", " c"}},
      {"`open | still open", {"`open | still open"}},
      {"|  | x |   |", {"  ", " x ", "   "}},
      {"|", {}},
      {"", {}},
      {"a\\", {"a\\"}},
  };
  // "|" splits into two empty cells, and both are dropped as blank edges, giving no cells.
  for (const auto& c : cases) EXPECT_EQ(split_table_row(c.line), c.cells) << c.line;
}

TEST(Tables, DelimiterAlignments) {
  using ast::Alignment;
  const struct {
    std::string_view cell;
    std::optional<Alignment> alignment;
  } cases[] = {
      {":-:", Alignment::AlignCenter}, {"-:", Alignment::AlignRight},
      {" :--- ", Alignment::AlignLeft}, {"-", Alignment::AlignDefault},
      {":", std::nullopt},              {"::", std::nullopt},
      {"-x-", std::nullopt},            {"", std::nullopt},
      {" ", std::nullopt},              {":-: :", std::nullopt},
  };
  // ":-: :" is trimmed, loses both outer colons and keeps "-: ", which holds bytes other than
  // dashes and is rejected.
  for (const auto& c : cases) EXPECT_EQ(delimiter_alignment(c.cell), c.alignment) << c.cell;
}

}  // namespace
}  // namespace vel::markdown
