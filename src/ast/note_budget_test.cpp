#include "ast/note_budget.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ast/helpers.hpp"

namespace vel::ast {
namespace {

TEST(NoteBudget, CountsNodesBoxesAndEveryText) {
  // 10 bytes; its box counts two nodes wherever it stands.
  const Attr attr{"id", {"c1", "c2"}, {{"k", "val"}}};
  // 8 inlines (the link's text is one), 2 + 1 + 1 boxes (the code's attributes, the raw
  // format, the link's target) and 2 for the span's attributes; 4 + 13 + 3 + 7 + 11 + 10
  // bytes.
  Inlines inlines{Str{"word"},
                  Space{},
                  Code{attr, "x()"},
                  Math{MathType::InlineMath, "a^2"},
                  RawInline{Format{"html"}, "<b>"},
                  Link{Attr{}, {Str{"t"}}, Target{"http://u", "ti"}},
                  Span{attr, {}}};
  // The table, its row and cell, and the cell's Plain and Str: 5 nodes, and 3 for the
  // table's box, 2 and 2 for the table's and the row's attributes; 10 + 1 + 4 bytes.
  Table table;
  table.attr = attr;
  Row row;
  row.attr->identifier = "r";
  row.cells.emplace_back();
  row.cells.back().blocks = {Plain{{Str{"cell"}}}};
  table.head.rows.push_back(row);
  Blocks blocks{Para{std::move(inlines)},                     // 1 + 8 + 6 nodes, 48 bytes
                CodeBlock{attr, "code\n"},                    // 1 + 2, 15
                RawBlock{Format{"tex"}, "\\x"},               // 1 + 1, 5
                BulletList{{{Plain{{Str{"i"}}}}, {}}},        // list, 2 items, Plain, Str: 5, 1
                Header{1, attr, {}},                          // 1 + 2, 10
                Div{Attr{"d", {}, {}}, {HorizontalRule{}}},   // 2 + 2, 1
                Box<Table>(std::move(table))};                // 5 + 7, 15
  EXPECT_EQ(note_cost(blocks), (NoteCost{44, 95}));
  EXPECT_EQ(note_cost({}), (NoteCost{0, 0}));
}

TEST(NoteBudget, FailsPastEachCapAndRemembersWhich) {
  const struct {
    NoteCost first, second;
    NoteCap passed;
  } cases[] = {
      {{kMaxNoteCopyNodes - 1, 0}, {1, 0}, NoteCap::None},
      {{kMaxNoteCopyNodes - 1, 0}, {2, 0}, NoteCap::Nodes},
      {{0, kMaxNoteCopyBytes - 5}, {1, 5}, NoteCap::None},
      {{0, kMaxNoteCopyBytes - 5}, {1, 6}, NoteCap::Bytes},
      // Both passed at once: the node cap is named.
      {{kMaxNoteCopyNodes, kMaxNoteCopyBytes}, {1, 1}, NoteCap::Nodes},
  };
  for (const auto& c : cases) {
    NoteBudget budget;
    ASSERT_TRUE(budget.charge(c.first));
    EXPECT_EQ(budget.charge(c.second), c.passed == NoteCap::None);
    EXPECT_EQ(budget.passed(), c.passed);
    if (c.passed != NoteCap::None) {
      // A failed charge takes nothing, and nothing is charged after it.
      EXPECT_EQ(budget.remaining(), (NoteCost{kMaxNoteCopyNodes - c.first.nodes,
                                               kMaxNoteCopyBytes - c.first.bytes}));
      EXPECT_FALSE(budget.charge({}));
    }
  }
}

TEST(NoteBudget, CarriesOnFromWhatWasLeft) {
  NoteBudget first;
  ASSERT_TRUE(first.charge({100, kMaxNoteCopyBytes - 10}));
  NoteBudget next(first.remaining());
  EXPECT_EQ(next.remaining(), (NoteCost{kMaxNoteCopyNodes - 100, 10}));
  EXPECT_TRUE(next.charge({1, 10}));
  EXPECT_FALSE(next.charge({0, 1}));
  EXPECT_EQ(next.passed(), NoteCap::Bytes);
}

TEST(NoteBudget, ChargesCopiesToTheConversionToo) {
  // A small input: the document tree's limit (128 MiB + 64 bytes per input byte) refuses long
  // before the caps, and the note budget says so.
  Budget small(1000);
  NoteBudget notes(small);
  const std::uint64_t limit = small.limit(BudgetItem::DocumentTree);
  const NoteCost copy{1000, 36000};  // 1000 nodes of 64 bytes and their text: 100,000 bytes
  EXPECT_EQ(note_tree_bytes(copy), 100000u);
  const std::uint64_t fitting = limit / 100000;
  for (std::uint64_t i = 0; i < fitting; ++i) ASSERT_TRUE(notes.charge(copy)) << i;
  EXPECT_FALSE(notes.charge(copy));
  EXPECT_EQ(notes.passed(), NoteCap::OverBudget);
  EXPECT_EQ(small.overrun()->what, BudgetItem::DocumentTree);
  EXPECT_EQ(note_cap_text(NoteCap::OverBudget), "");

  // A large input: the caps still hold where the conversion's limit would allow more, and
  // what they refuse is not charged to the conversion.
  Budget large(std::uint64_t{1} << 40);
  NoteBudget capped(large);
  ASSERT_TRUE(capped.charge({kMaxNoteCopyNodes, 0}));
  EXPECT_FALSE(capped.charge({1, 0}));
  EXPECT_EQ(capped.passed(), NoteCap::Nodes);
  EXPECT_TRUE(large.ok());
  EXPECT_EQ(large.spent(BudgetItem::DocumentTree), kMaxNoteCopyNodes * kTreeNodeBytes);
  // The caps bound note copies only: the rest of the document draws on the conversion alone.
  EXPECT_TRUE(large.charge(BudgetItem::DocumentTree, 2 * kMaxNoteCopyNodes * kTreeNodeBytes));
}

TEST(TreeMark, ChargesWhatAPartCostsBeyondWhatWasChargedWhileItWasBuilt) {
  Budget budget(0);
  TreeMark mark(budget);
  // The words are charged as the text is split (3 nodes and 3 bytes); 4,096 spaces a count
  // asked for come from no text and are charged when the paragraph settles.
  Inlines inlines;
  ASSERT_TRUE(text_to_inlines("a b", inlines, budget));
  const std::uint64_t words = budget.spent(BudgetItem::DocumentTree);
  EXPECT_EQ(words, 3 * kTreeNodeBytes + 3);
  inlines.insert(inlines.end(), 4096, Inline(Space{}));
  EXPECT_TRUE(mark.settle(inlines));
  EXPECT_EQ(budget.spent(BudgetItem::DocumentTree), tree_bytes(inlines));
  // Words charged with their separators cost more than the nodes they became: a part that
  // holds nothing else adds nothing when it settles.
  Blocks part{Para{{Str{"c"}}}};
  ASSERT_TRUE(text_to_inlines("      d      ", inlines, budget));
  const std::uint64_t before = budget.spent(BudgetItem::DocumentTree);
  EXPECT_TRUE(mark.settle(part));
  EXPECT_EQ(budget.spent(BudgetItem::DocumentTree), before);
  // Past the limit a settle fails, and the overrun stays in the budget.
  ASSERT_TRUE(budget.charge(BudgetItem::DocumentTree,
                            budget.limit(BudgetItem::DocumentTree) -
                                budget.spent(BudgetItem::DocumentTree) - kTreeNodeBytes));
  TreeMark full(budget);
  EXPECT_FALSE(full.settle(Inlines{Space{}, Space{}}));
  EXPECT_EQ(budget.overrun()->what, BudgetItem::DocumentTree);
}

TEST(NoteBudget, Texts) {
  EXPECT_EQ(note_cap_text(NoteCap::Nodes), "footnote references copy more than 10000000 nodes");
  EXPECT_EQ(note_cap_text(NoteCap::Bytes),
            "footnote references copy more than 268435456 bytes of text");
  EXPECT_EQ(note_cap_text(NoteCap::None), "");
}

}  // namespace
}  // namespace vel::ast
