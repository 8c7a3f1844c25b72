/*
 * These tests pin the tree types' layout and value rules. Static checks fix the noexcept moves,
 * the alternative counts and the size of Block. The tests then check several behaviours: empty
 * boxed fields share one default until written, variant indexes match fixed numbers, and Meta
 * keeps byte-ordered unique keys. They also check that absent and empty optionals differ, that
 * widths compare as doubles, that signed fields keep any value and that copies are deep.
 */
#include "ast/tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace vel::ast {
namespace {

// Vectors of nodes reallocate by moving only when moving cannot throw; otherwise every
// growth would deep-copy the subtrees.
static_assert(std::is_nothrow_move_constructible_v<Inline>);
static_assert(std::is_nothrow_move_constructible_v<Block>);
static_assert(std::is_nothrow_move_constructible_v<MetaValue>);
// These counts fix the alternative lists whose positions the index tests and the walk tests' "#n"
// names rely on, so a new alternative shifts those numbers.
static_assert(std::variant_size_v<InlineVariant> == 20);
static_assert(std::variant_size_v<BlockVariant> == 14);
static_assert(std::variant_size_v<MetaVariant> == 6);
// Blocks are as many as paragraphs and table cells; none of their variants may hold a large
// record inline.
static_assert(sizeof(Block) <= sizeof(Inline));

TEST(Tree, EmptyBoxesShareOneDefaultUntilWritten) {
  const Div a;
  const Div b{Attr{}, {}};
  // Both read the one shared empty Attr: neither allocated one.
  EXPECT_EQ(&*a.attr, &*b.attr);
  EXPECT_EQ(a, b);
  Div c = a;
  // Writing through a non-const -> on the copy gives it its own Attr, so the shared default that a
  // reads stays empty.
  c.attr->identifier = "x";
  EXPECT_NE(&*c.attr, &*a.attr);
  EXPECT_TRUE(a.attr->identifier.empty());
  EXPECT_NE(a, c);
  Div d = c;  // a copy owns its own Attr
  d.attr->classes.push_back("y");
  EXPECT_TRUE(c.attr->classes.empty());
  EXPECT_EQ(d.attr->identifier, "x");
  Div moved = std::move(d);
  EXPECT_EQ(moved.attr->classes, std::vector<std::string>{"y"});
  d = Div{};  // a moved-from node may be assigned to
  EXPECT_EQ(d, a);
  // A Box made from an explicitly empty value compares equal to one never written.
  const RawBlock unset{Format{}, "t"};
  const RawBlock empty{Format{""}, "t"};
  const RawBlock html{Format{"html"}, "t"};
  EXPECT_EQ(unset, empty);
  EXPECT_NE(html, unset);
}

// Each last index is the count minus one: Span 19 of 20, Div 13 of 14, MetaBlocks 5 of 6.
TEST(Tree, VariantIndexIsTheModelsNumber) {
  EXPECT_EQ(Inline(Str{}).index(), 0u);
  EXPECT_EQ(Inline(Cite{}).index(), 9u);
  EXPECT_EQ(Inline(Space{}).index(), 11u);
  EXPECT_EQ(Inline(Span{}).index(), 19u);
  EXPECT_EQ(Block(Plain{}).index(), 0u);
  EXPECT_EQ(Block(Box<Table>{}).index(), 11u);
  EXPECT_EQ(Block(Div{}).index(), 13u);
  EXPECT_EQ(MetaValue(MetaMap{}).index(), 0u);
  EXPECT_EQ(MetaValue(MetaBlocks{}).index(), 5u);
}

TEST(Meta, IteratesKeysInByteOrder) {
  Meta meta;
  // "a" is inserted twice, so eight inserts leave seven keys; "B" (0x42) sorts before "a" (0x61),
  // and the empty key comes first.
  for (const char* key : {"b", "\u00E9", "a", "B", "ab", "", "z", "a"}) {
    meta.insert_or_assign(key, MetaString{key});
  }
  std::vector<std::string> keys;
  for (const MetaEntry& entry : meta) keys.push_back(entry.key);
  // "é" starts with byte 0xC3, after every ASCII key; a prefix sorts before its extensions.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "b", "z", "\u00E9"}));
}

TEST(Meta, ReplacesAndFinds) {
  Meta meta;
  meta.insert_or_assign("k", MetaBool{false});
  // The second insert replaces the value rather than adding an entry.
  meta.insert_or_assign("k", MetaBool{true});
  ASSERT_EQ(meta.size(), 1u);
  ASSERT_NE(meta.find("k"), nullptr);
  EXPECT_EQ(*meta.find("k"), MetaValue(MetaBool{true}));
  // Lookup is exact and case-sensitive, and a missing key gives nullptr rather than throwing.
  EXPECT_EQ(meta.find("K"), nullptr);
  EXPECT_EQ(meta.find("k2"), nullptr);
  EXPECT_EQ(meta.find(""), nullptr);
}

TEST(Tree, AbsentAndEmptyShortCaptionDiffer) {
  Caption absent;
  Caption empty;
  // short_caption is optional: an engaged empty Inlines is a different value from nullopt.
  empty.short_caption = Inlines{};
  EXPECT_NE(absent, empty);
  EXPECT_EQ(empty, (Caption{Inlines{}, {}}));
}

// Builds a one-column table block that differs only in its width, so width equality shows through
// Block's equality.
Block table_with_width(std::optional<double> width) {
  Table table;
  table.colspecs.push_back(ColSpec{Alignment::AlignLeft, ColWidth{width}});
  return Block(Box<Table>(std::move(table)));
}

TEST(Tree, WidthsCompareAsDoubles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ColWidth nan_width{nan};
  // IEEE NaN never equals itself, and Block's equality inherits that, so a table holding NaN is
  // unequal even to itself or its copy.
  EXPECT_FALSE(nan_width == nan_width);
  const Block with_nan = table_with_width(nan);
  EXPECT_FALSE(with_nan == with_nan);
  EXPECT_NE(with_nan, Block(with_nan));

  EXPECT_EQ(table_with_width(0.5), table_with_width(0.5));
  // As doubles, 0.0 and -0.0 are equal, while an absent width differs from every number, zero
  // included.
  EXPECT_EQ(table_with_width(0.0), table_with_width(-0.0));
  EXPECT_NE(table_with_width(0.0), table_with_width(std::nullopt));
  EXPECT_EQ(table_with_width(std::nullopt), table_with_width(std::nullopt));
  EXPECT_EQ(table_with_width(INFINITY), table_with_width(INFINITY));
}

// No field clamps its value: level can be the lowest int64, a span can be zero or negative, and a
// list can start at -5.
TEST(Tree, HoldsAnySignedValue) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const Header header{kMin, Attr{}, {}};
  Cell cell;
  cell.row_span = 0;
  cell.col_span = kMin;
  const OrderedList list{ListAttributes{-5, ListNumberStyle::Decimal, ListNumberDelim::Period},
                         {}};
  const Block copy = Block(header);
  EXPECT_EQ(std::get<Header>(copy).level, kMin);
  EXPECT_NE(Block(header), Block(Header{-3, Attr{}, {}}));
  EXPECT_EQ(cell, Cell(cell));
  EXPECT_EQ(std::get<OrderedList>(Block(list)).list_attributes.start, -5);
}

// Both a Para and a table caption hold the same link, so the test checks copies of directly held
// and boxed subtrees.
TEST(Tree, CopiesAreDeep) {
  Inlines inlines;
  inlines.emplace_back(Link{Attr{"id", {"c"}, {{"k", "1"}, {"k", "2"}}}, {Str{"t"}},
                            Target{"u", ""}});
  Table table;
  table.caption.blocks.emplace_back(Para{inlines});
  Blocks original;
  original.emplace_back(Box<Table>(table));
  original.emplace_back(Para{inlines});

  Blocks copy = original;
  ASSERT_EQ(copy, original);
  // Changing the copy's URL and clearing its caption must leave the original's values, checked
  // below, untouched.
  std::get<Link>(std::get<Para>(copy[1]).inlines[0]).target->url = "changed";
  std::get<Box<Table>>(copy[0])->caption.blocks.clear();
  EXPECT_NE(copy, original);
  const Link& link = std::get<Link>(std::get<Para>(original[1]).inlines[0]);
  EXPECT_EQ(link.target->url, "u");
  // Repeated attribute keys stay, in order.
  EXPECT_EQ(link.attr->attributes,
            (std::vector<std::pair<std::string, std::string>>{{"k", "1"}, {"k", "2"}}));
  EXPECT_EQ(std::get<Box<Table>>(original[0])->caption.blocks.size(), 1u);
}

}  // namespace
}  // namespace vel::ast
