// A deferred parse gives each inline container the nodes that the whole parse gives it, and
// gives back every slot when it drops them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "markdown/parse/parse.hpp"
#include "markdown/parse/test_examples.hpp"

namespace vel::markdown::parse {
namespace {

const std::string kConformance = std::string(VEL_DATA_DIR) + "/conformance/";

Options every_extension() {
  Options o;
  o.strikethrough = o.tables = o.extended_autolinks = o.task_lists = o.footnotes = true;
  o.dollar_math = o.superscript = o.subscript = o.inline_footnotes = true;
  o.definition_lists = o.heading_attributes = o.fenced_code_attributes = true;
  o.inline_code_attributes = o.link_attributes = o.smart_punctuation = o.front_matter = true;
  return o;
}

bool is_inline_container(NodeKind kind) {
  return kind == NodeKind::Paragraph || kind == NodeKind::Heading || kind == NodeKind::TableCell;
}

// Compares the nodes below `id` in two trees, walked side by side; an inline note's name
// depends on the order in which containers were parsed and is left out.
void expect_same_below(const Tree& a, const Tree& b, NodeId id, const std::string& text) {
  std::vector<std::pair<NodeId, NodeId>> stack{{a[id].first_child, b[id].first_child}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    for (; x != kNoNode && y != kNoNode; x = a[x].next, y = b[y].next) {
      const Node& m = a[x];
      const Node& n = b[y];
      ASSERT_EQ(m.kind, n.kind) << text;
      EXPECT_EQ(m.literal, n.literal) << text;
      EXPECT_EQ(m.depth, n.depth) << text;
      EXPECT_EQ(m.display, n.display) << text;
      EXPECT_EQ(std::vector({m.first_line, m.first_column, m.last_line, m.last_column}),
                std::vector({n.first_line, n.first_column, n.last_line, n.last_column}))
          << text;
      EXPECT_EQ(a.texts(x).url, b.texts(y).url) << text;
      EXPECT_EQ(a.texts(x).title, b.texts(y).title) << text;
      if (!a.texts(x).name.starts_with("inline note ")) {
        EXPECT_EQ(a.texts(x).name, b.texts(y).name) << text;
      }
      const Attributes none;
      const Attributes* p = a.attributes(x);
      const Attributes* q = b.attributes(y);
      EXPECT_EQ(p == nullptr, q == nullptr) << text;
      EXPECT_EQ(p ? *p : none, q ? *q : none) << text;
      stack.emplace_back(m.first_child, n.first_child);
    }
    EXPECT_EQ(x, kNoNode) << text;
    EXPECT_EQ(y, kNoNode) << text;
  }
}

void check_text(const std::string& text, const Options& options) {
  const Tree whole = parse_markdown(text, options);
  DeferredParse deferred(text, options);
  const std::size_t blocks = deferred.tree().nodes.size();
  std::uint32_t deepest = deferred.tree().max_depth;
  for (NodeId id = 0; id < blocks; ++id) {
    if (!is_inline_container(deferred.tree()[id].kind)) continue;
    const std::string_view content = deferred.tree()[id].literal;
    // Twice: what is dropped is made again the same way.
    for (int round = 0; round < 2; ++round) {
      const std::size_t before = deferred.tree().nodes.size();
      deepest = std::max(deepest, deferred.parse_inlines(id));
      expect_same_below(deferred.tree(), whole, id, text);
      deferred.drop_inlines();
      if (deferred.tree()[id].first_child != kNoNode) {
        // Kept: the parse made inline notes, whose definitions hang under the document; a
        // second parse leaves it as it is.
        EXPECT_EQ(deferred.tree().nodes.size() == before, round == 1) << text;
        EXPECT_TRUE(deferred.tree()[id].literal.empty()) << text;
      } else {
        EXPECT_EQ(deferred.tree().nodes.size(), before) << text;
        EXPECT_EQ(deferred.tree()[id].literal, content) << text;
      }
    }
  }
  EXPECT_EQ(deepest, whole.max_depth) << text;
  // The containers never parsed, all of them here, give the depth the whole parse finds.
  DeferredParse fresh(text, options);
  EXPECT_EQ(std::max(fresh.tree().max_depth, fresh.unparsed_depth()), whole.max_depth) << text;
}

TEST(DeferredParse, GivesEachContainerTheNodesOfTheWholeParse) {
  std::vector<std::string> texts;
  for (const char* suite : {"commonmark-0.31.2/spec.json", "gfm-0.29/extensions.json"}) {
    for (const testing::Example& e : testing::load_examples(kConformance + suite)) {
      texts.push_back(e.markdown);
    }
  }
  ASSERT_GT(texts.size(), 600u);
  // The extended syntax, and containers whose inlines nest deeper than their blocks.
  texts.insert(texts.end(), {
      "# T {#id .c}\n\nx^2^ H~2~O `c`{.k} [l](u){#i} \"q\" -- ...\n\n$$m$$ and ~~s~~\n",
      "Term\n: *def* [^n]\n\n[^n]: note *with* **nesting**\n\n| a | *b* |\n|---|---|\n| c |\n",
      "> - a^[note *x* ^[inner]] b\n>\n>   1. ***y*** [ref]\n\n[ref]: /u 'T'\n",
      "- [ ] task www.example.com\n- [x] mail a@b.co\n\n---\ntitle: t\n---\n",
  });
  Options positions = every_extension();
  Options blocks_only = every_extension();
  blocks_only.inline_positions = false;
  for (const std::string& text : texts) {
    check_text(text, positions);
    check_text(text, blocks_only);
    check_text(text, Options{});
  }
}

TEST(DeferredParse, KeepsTheNodesOfInlineNotes) {
  DeferredParse deferred("a^[b *c*] d\n\ne\n", every_extension());
  const Tree& tree = deferred.tree();
  const NodeId first = tree[tree.root()].first_child;
  const NodeId second = tree[first].next;
  deferred.parse_inlines(first);
  deferred.drop_inlines();
  // The note's definition now follows the blocks, and the reference still finds it.
  const NodeId definition = tree[tree.root()].last_child;
  ASSERT_EQ(tree[definition].kind, NodeKind::FootnoteDefinition);
  EXPECT_EQ(tree.footnote_definitions.at(tree.texts(definition).name), definition);
  const NodeId paragraph = tree[definition].first_child;
  EXPECT_EQ(tree[tree[paragraph].first_child].literal, "b ");
  EXPECT_EQ(tree[tree[first].first_child].literal, "a");
  // Kept paragraphs are not parsed again; the next container's nodes come after the note's.
  const std::size_t kept = tree.nodes.size();
  EXPECT_EQ(deferred.parse_inlines(paragraph), 0u);
  deferred.drop_inlines();
  deferred.parse_inlines(second);
  EXPECT_EQ(tree[tree[second].first_child].literal, "e");
  deferred.drop_inlines();
  EXPECT_EQ(tree.nodes.size(), kept);
}

}  // namespace
}  // namespace vel::markdown::parse
