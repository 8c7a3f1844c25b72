#include "core/budget.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vel {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(Budget, LimitsGrowLinearlyWithTheInput) {
  const struct {
    BudgetItem what;
    std::uint64_t input_size;
    std::uint64_t limit;
  } cases[] = {
      {BudgetItem::DocumentTree, 0, 128 * kMiB},
      {BudgetItem::DocumentTree, 1000, 128 * kMiB + 128000},
      {BudgetItem::XmlTree, 1000, 64 * kMiB + 160000},
      {BudgetItem::HtmlTree, 1000, 64 * kMiB + 64000},
      {BudgetItem::Output, 0, 16 * kMiB},
      {BudgetItem::Output, 1000, 16 * kMiB + 64000},
      {BudgetItem::TreeAndOutput, 1000, 128 * kMiB + 128000},
      // The product saturates rather than wrapping round to a small limit.
      {BudgetItem::Output, std::numeric_limits<std::uint64_t>::max() / 2,
       std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Budget(c.input_size).limit(c.what), c.limit) << c.input_size;
  }
}

TEST(Budget, ChargesUpToTheLimitAndNotPastIt) {
  Budget budget(0);
  const std::uint64_t limit = budget.limit(BudgetItem::Output);
  EXPECT_TRUE(budget.charge(BudgetItem::Output, limit - 1));
  EXPECT_TRUE(budget.charge(BudgetItem::Output, 1));
  EXPECT_EQ(budget.spent(BudgetItem::Output), limit);
  EXPECT_TRUE(budget.ok());
  EXPECT_FALSE(budget.charge(BudgetItem::Output, 1));
  EXPECT_EQ(budget.spent(BudgetItem::Output), limit);
  ASSERT_TRUE(budget.overrun());
  EXPECT_EQ(*budget.overrun(), (BudgetOverrun{BudgetItem::Output, limit, 0}));
  // The first overrun is the one reported; every later charge fails.
  EXPECT_FALSE(budget.charge(BudgetItem::DocumentTree, 1));
  EXPECT_EQ(budget.overrun()->what, BudgetItem::Output);
}

TEST(Budget, TheTreeAndTheOutputShareOneRoom) {
  // A writer's output is held while the tree it reads still is: whatever the tree takes of
  // the room, the output cannot take as well.
  Budget budget(1000);
  const std::uint64_t room = budget.limit(BudgetItem::TreeAndOutput);
  ASSERT_TRUE(budget.charge(BudgetItem::DocumentTree, room - 100));
  EXPECT_TRUE(budget.charge(BudgetItem::Output, 100));
  EXPECT_EQ(budget.spent(BudgetItem::TreeAndOutput), room);
  EXPECT_FALSE(budget.charge(BudgetItem::Output, 1));
  EXPECT_EQ(*budget.overrun(), (BudgetOverrun{BudgetItem::TreeAndOutput, room, 1000}));
  EXPECT_EQ(budget.spent(BudgetItem::Output), 100u);
  // The parsers' trees are dropped once read: they take nothing from the room.
  Budget parsed(1000);
  ASSERT_TRUE(parsed.charge(BudgetItem::DocumentTree, room));
  EXPECT_TRUE(parsed.fits(BudgetItem::XmlTree, 1000));
}

TEST(Budget, ParserTreesAreLimitedOneAtATime) {
  Budget budget(10);
  const std::uint64_t limit = budget.limit(BudgetItem::XmlTree);
  EXPECT_TRUE(budget.fits(BudgetItem::XmlTree, limit));
  EXPECT_TRUE(budget.fits(BudgetItem::XmlTree, limit));
  EXPECT_EQ(budget.spent(BudgetItem::XmlTree), limit);
  EXPECT_FALSE(budget.fits(BudgetItem::XmlTree, limit + 1));
  EXPECT_EQ(budget.overrun()->what, BudgetItem::XmlTree);
}

TEST(Budget, APackageRaisesTheInputSizeButNeverLowersIt) {
  Budget budget(1000);
  budget.raise_input_size(500);
  EXPECT_EQ(budget.input_size(), 1000u);
  budget.raise_input_size(4000);
  EXPECT_EQ(budget.input_size(), 4000u);
  EXPECT_EQ(budget.limit(BudgetItem::Output), 16 * kMiB + 64 * 4000);
}

TEST(Budget, UnlimitedNeverRefuses) {
  Budget budget = Budget::unlimited();
  EXPECT_TRUE(budget.charge(BudgetItem::DocumentTree, std::numeric_limits<std::uint64_t>::max()));
  EXPECT_TRUE(budget.charge(BudgetItem::DocumentTree, 1));
  EXPECT_TRUE(budget.fits(BudgetItem::HtmlTree, std::numeric_limits<std::uint64_t>::max()));
  EXPECT_TRUE(budget.ok());
}

TEST(Budget, OverrunTextNamesWhatTheLimitAndTheInputSize) {
  const struct {
    BudgetOverrun overrun;
    std::string text;
  } cases[] = {
      {{BudgetItem::DocumentTree, 134217728, 0},
       "conversion limit: the document tree would pass 134217728 bytes for an input of 0 bytes"},
      {{BudgetItem::XmlTree, 70000000, 92000},
       "conversion limit: the XML tree of a package part would pass 70000000 bytes for an input "
       "of 92000 bytes"},
      {{BudgetItem::HtmlTree, 1, 2},
       "conversion limit: the HTML parser's tree would pass 1 bytes for an input of 2 bytes"},
      {{BudgetItem::Output, 17000000, 7},
       "conversion limit: the output would pass 17000000 bytes for an input of 7 bytes"},
      {{BudgetItem::TreeAndOutput, 134217856, 1},
       "conversion limit: the document tree and the output together would pass 134217856 "
       "bytes for an input of 1 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(budget_overrun_text(c.overrun), c.text);
}

TEST(OutputMark, ChargesWhatABlockAddsBeyondItsInnerBlocks) {
  Budget budget(0);
  std::string out = "head";
  const OutputMark outer(budget, out.size());
  {
    // An inner block appends to the same string and charges its own bytes.
    const OutputMark inner(budget, out.size());
    out += "0123456789";
    EXPECT_TRUE(inner.charge(budget, out.size()));
    EXPECT_EQ(budget.spent(BudgetItem::Output), 10u);
  }
  {
    // A piece built apart is charged, and copied in with a prefix on each of its two lines.
    std::string piece;
    const OutputMark inner(budget, piece.size());
    piece = "ab\ncd\n";
    EXPECT_TRUE(inner.charge(budget, piece.size()));
    EXPECT_EQ(budget.spent(BudgetItem::Output), 16u);
    out += "> ab\n> cd\n";
  }
  // The outer block grew by 20 bytes and its inner blocks charged 16: 4 more.
  EXPECT_TRUE(outer.charge(budget, out.size()));
  EXPECT_EQ(budget.spent(BudgetItem::Output), 20u);
  // A string cut back charges nothing.
  EXPECT_TRUE(OutputMark(budget, 100).charge(budget, 50));
  EXPECT_EQ(budget.spent(BudgetItem::Output), 20u);
}

TEST(OutputMark, RefusesPastTheLimit) {
  Budget budget(0);
  const OutputMark mark(budget, 0);
  EXPECT_FALSE(mark.charge(budget, budget.limit(BudgetItem::Output) + 1));
  EXPECT_EQ(budget.overrun()->what, BudgetItem::Output);
}

TEST(OutputGrowth, ChargesAGrowingTextAStepAtATimeWithinItsBlock) {
  Budget budget(0);
  const OutputMark block(budget, 0);
  OutputGrowth growth(budget, 0);
  // Less than a step since the last charge: nothing is charged yet.
  EXPECT_TRUE(growth.holds(budget, 1000));
  EXPECT_EQ(budget.spent(BudgetItem::Output), 0u);
  // A step: all the growth so far.
  EXPECT_TRUE(growth.holds(budget, 100'000));
  EXPECT_EQ(budget.spent(BudgetItem::Output), 100'000u);
  EXPECT_TRUE(growth.holds(budget, 120'000));
  EXPECT_EQ(budget.spent(BudgetItem::Output), 100'000u);
  // Pieces gathered apart add up the same way.
  OutputGrowth pieces(budget, 0);
  EXPECT_TRUE(pieces.holds_with(budget, 40'000));
  EXPECT_TRUE(pieces.holds_with(budget, 40'000));
  EXPECT_EQ(budget.spent(BudgetItem::Output), 180'000u);
  // The block's end charges only what the growth has not: 120,000 written in place, the
  // pieces' 80,000 copied in.
  EXPECT_TRUE(block.charge(budget, 200'000));
  EXPECT_EQ(budget.spent(BudgetItem::Output), 200'000u);
}

TEST(OutputGrowth, RefusesOnceTheTextPassesTheLimit) {
  Budget budget(0);
  OutputGrowth growth(budget, 0);
  const std::uint64_t limit = budget.limit(BudgetItem::Output);
  EXPECT_TRUE(growth.holds(budget, limit));
  EXPECT_FALSE(growth.holds(budget, limit + 1'000'000));
  EXPECT_EQ(budget.overrun()->what, BudgetItem::Output);
  // Once refused, every later check says so.
  EXPECT_FALSE(growth.holds(budget, limit + 1'000'001));
  // A refusal met elsewhere is seen at the next step.
  Budget other(0);
  OutputGrowth watched(other, 0);
  EXPECT_FALSE(other.charge(BudgetItem::Output, other.limit(BudgetItem::Output) + 1));
  EXPECT_TRUE(watched.holds(other, 1000));
  EXPECT_FALSE(watched.holds(other, 100'000));
}

}  // namespace
}  // namespace vel
