/*
 * These tests check the tree walkers on small trees in which every list holds one word naming it,
 * so each visit order reads as a list of names. They check the direct child lists of each kind of
 * node, and that a mutable node gives mutable lists. They also check the pre-order of
 * for_each_list and the reading order of walk_block_text for both caption positions.
 */
#include "ast/walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vel::ast {
namespace {

// Each list in these trees holds one word naming it, so the walk order reads as words.
Inlines word(const char* text) { return {Str{text}}; }
Blocks plain(const char* text) { return {Plain{word(text)}}; }

// at(0) and std::get throw on an empty list or an unexpected first node, so every list a test
// reaches must start with its naming word.
std::string name_of(const Inlines& list) { return "i:" + std::get<Str>(list.at(0)).text; }
std::string name_of(const Blocks& list) {
  return "b:" + std::get<Str>(std::get<Plain>(list.at(0)).inlines.at(0)).text;
}

// Block and inline lists go into one vector, so their interleaving is checked along with their
// order.
template <class Node>
std::vector<std::string> child_lists(const Node& node) {
  std::vector<std::string> names;
  for_each_child_list(
      node, [&](const Blocks& list) { names.push_back(name_of(list)); },
      [&](const Inlines& list) { names.push_back(name_of(list)); });
  return names;
}

// Each word becomes one cell holding a Plain block of that word.
Row row_of(std::vector<const char*> cells) {
  Row row;
  for (const char* text : cells) {
    Cell cell;
    cell.blocks = plain(text);
    row.cells.push_back(cell);
  }
  return row;
}

TEST(Walk, VisitsChildListsInDocumentOrder) {
  Table table;
  table.caption = Caption{word("short"), plain("caption")};
  table.head.rows = {row_of({"h1", "h2"})};
  table.bodies.resize(2);
  table.bodies[0].head = {row_of({"bh"})};
  table.bodies[0].body = {row_of({"b1"}), row_of({"b2"})};
  table.bodies[1].body = {row_of({"c1"})};
  table.foot.rows = {row_of({"f"})};
  // The short caption's inlines come before the caption's blocks; the rows follow head, each
  // body's head then body, then foot.
  EXPECT_EQ(child_lists(Block(Box<Table>(table))),
            (std::vector<std::string>{"i:short", "b:caption", "b:h1", "b:h2", "b:bh", "b:b1",
                                      "b:b2", "b:c1", "b:f"}));

  // With no short caption, only the caption's blocks come before the body.
  const Block figure = Figure{Attr{}, Caption{std::nullopt, plain("caption")}, plain("body")};
  EXPECT_EQ(child_lists(figure), (std::vector<std::string>{"b:caption", "b:body"}));

  // The second item has no definitions, so only its term follows the first item's lists.
  const Block definitions = DefinitionList{{DefinitionItem{word("t1"), {plain("d1"), plain("d2")}},
                                            DefinitionItem{word("t2"), {}}}};
  EXPECT_EQ(child_lists(definitions), (std::vector<std::string>{"i:t1", "b:d1", "b:d2", "i:t2"}));
  EXPECT_EQ(child_lists(Block(LineBlock{{word("1"), word("2")}})),
            (std::vector<std::string>{"i:1", "i:2"}));
  EXPECT_EQ(child_lists(Block(BulletList{{plain("1"), plain("2")}})),
            (std::vector<std::string>{"b:1", "b:2"}));
  EXPECT_EQ(child_lists(Block(Div{Attr{}, plain("in")})), (std::vector<std::string>{"b:in"}));
  EXPECT_EQ(child_lists(Block(Header{1, Attr{}, word("h")})), (std::vector<std::string>{"i:h"}));
  EXPECT_TRUE(child_lists(Block(HorizontalRule{})).empty());

  // Each citation gives its prefix and its suffix, in order, and the cite's own inlines come last.
  Cite cite;
  *cite.citations = {Citation{"a", word("pre-a"), word("post-a")},
                     Citation{"b", word("pre-b"), word("post-b")}};
  cite.inlines = word("text");
  EXPECT_EQ(child_lists(Inline(cite)), (std::vector<std::string>{"i:pre-a", "i:post-a", "i:pre-b",
                                                                   "i:post-b", "i:text"}));
  EXPECT_EQ(child_lists(Inline(Note{plain("note")})), (std::vector<std::string>{"b:note"}));
  EXPECT_EQ(child_lists(Inline(Emph{word("e")})), (std::vector<std::string>{"i:e"}));
  EXPECT_TRUE(child_lists(Inline(Str{"x"})).empty());
}

TEST(Walk, GivesMutableListsOfAMutableNode) {
  // A non-const Block gives Blocks&, so the callback can grow the quote from one block to two.
  Block quote = BlockQuote{plain("a")};
  for_each_child_list(
      quote, [](Blocks& list) { list.push_back(Plain{word("b")}); }, [](Inlines&) {});
  EXPECT_EQ(std::get<BlockQuote>(quote).blocks.size(), 2u);
}

TEST(Walk, VisitsEveryListBelowBlocksEachBeforeWhatItHolds) {
  Blocks blocks = {Para{{Emph{word("emph")}, Note{plain("note")}}}, Div{Attr{}, plain("div")},
                   Plain{word("last")}};
  std::vector<std::string> names;
  // The top list is the only one with three blocks, and the Para's inlines start with Emph, not
  // Str, so both get fixed names. The Para's inner lists (emph, note) are pushed above the Div's
  // blocks, so they are visited before "b:div".
  for_each_list(
      blocks,
      [&](const Blocks& list) { names.push_back(list.size() == 3 ? "b:top" : name_of(list)); },
      [&](const Inlines& list) {
        names.push_back(std::holds_alternative<Str>(list.at(0)) ? name_of(list) : "i:para");
      });
  EXPECT_EQ(names, (std::vector<std::string>{"b:top", "i:para", "i:emph", "b:note", "i:note",
                                             "b:div", "i:div", "i:last"}));
}

TEST(Walk, WalksBlockTextInReadingOrder) {
  Table table;
  table.caption.blocks = plain("caption");
  table.head.rows.push_back(row_of({"h1", "h2"}));
  table.foot.rows.push_back(row_of({"f"}));
  TableBody body;
  body.body.push_back(row_of({"c"}));
  table.bodies.push_back(body);
  Figure figure;
  figure.caption = Box<Caption>();
  figure.caption->blocks = plain("fcap");
  figure.blocks = plain("fbody");
  DefinitionList definitions;
  definitions.items.push_back(DefinitionItem{word("term"), {plain("def")}});
  const Blocks blocks = {BlockQuote{{Block(Box<Table>(table))}}, Block(definitions),
                         LineBlock{{word("line")}}, Block(figure)};
  // Only the figure's caption and body swap places between the two runs; the figure is last, so
  // its texts end the list.
  for (const FigureCaption order : {FigureCaption::First, FigureCaption::Last}) {
    std::vector<std::string> texts;
    walk_block_text(
        blocks, order,
        [&](const Block& block) {
          // A Plain records its word and any other block records "#" and its variant index, so
          // containers show up as numbers.
          if (const auto* p = std::get_if<Plain>(&block)) {
            texts.push_back(std::get<Str>(p->inlines.at(0)).text);
          } else {
            texts.push_back("#" + std::to_string(block.variant().index()));
          }
        },
        [&](const Inlines& list) { texts.push_back(name_of(list)); });
    const std::vector<std::string> figure_texts =
        order == FigureCaption::First ? std::vector<std::string>{"fcap", "fbody"}
                                      : std::vector<std::string>{"fbody", "fcap"};
    // Here #5 is the quote, #11 the table, #8 the definition list, #2 the line block and #12 the
    // figure. The table's caption blocks come before its cells.
    std::vector<std::string> expected = {"#5", "#11", "caption", "h1", "h2", "c", "f",
                                         "#8", "i:term", "def", "#2", "i:line", "#12"};
    expected.insert(expected.end(), figure_texts.begin(), figure_texts.end());
    EXPECT_EQ(texts, expected);
  }
}

}  // namespace
}  // namespace vel::ast
