// The node fields that reference HTML cannot show: positions, fence and HTML block facts,
// list fields and tightness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/parse/parse.hpp"
#include "markdown/parse/test_html.hpp"

namespace vel::markdown::parse {
namespace {

// The nodes of one kind, in document order.
std::vector<NodeId> find_all(const Tree& tree, NodeKind kind) {
  std::vector<NodeId> found;
  std::vector<NodeId> stack{tree.root()};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    if (tree[id].kind == kind) found.push_back(id);
    for (NodeId c = tree[id].last_child; c != kNoNode; c = tree[c].previous) stack.push_back(c);
  }
  return found;
}

// The nth node of a kind; fails the test (and returns the document) when there is none.
const Node& nth(const Tree& tree, NodeKind kind, std::size_t n = 0) {
  const std::vector<NodeId> all = find_all(tree, kind);
  EXPECT_LT(n, all.size()) << "no node " << n << " of kind " << static_cast<int>(kind);
  return n < all.size() ? tree[all[n]] : tree[tree.root()];
}

// The texts (info, url, title, name) of the nth node of a kind.
const NodeTexts& nth_texts(const Tree& tree, NodeKind kind, std::size_t n = 0) {
  const std::vector<NodeId> all = find_all(tree, kind);
  EXPECT_LT(n, all.size()) << "no node " << n << " of kind " << static_cast<int>(kind);
  return tree.texts(n < all.size() ? all[n] : tree.root());
}

// What only some kinds carry (list start and bullet, fence, task check) of the nth node of a kind.
const NodeExtra& nth_extra(const Tree& tree, NodeKind kind, std::size_t n = 0) {
  const std::vector<NodeId> all = find_all(tree, kind);
  EXPECT_LT(n, all.size()) << "no node " << n << " of kind " << static_cast<int>(kind);
  return tree.extra(n < all.size() ? all[n] : tree.root());
}

// Every reachable node's depth as a walk from the document finds it, and the deepest.
std::uint32_t check_depths(const Tree& tree, std::string_view text) {
  std::uint32_t deepest = 0;
  std::vector<std::pair<NodeId, std::uint32_t>> stack{{tree.root(), 0}};
  while (!stack.empty()) {
    const auto [id, depth] = stack.back();
    stack.pop_back();
    EXPECT_EQ(tree[id].depth, depth) << "node " << id << " of " << text;
    deepest = std::max(deepest, depth);
    for (NodeId c = tree[id].first_child; c != kNoNode; c = tree[c].next) {
      stack.emplace_back(c, depth + 1);
    }
  }
  return deepest;
}

TEST(NodeDepths, RightAfterEveryMove) {
  Options all;
  all.strikethrough = all.tables = all.extended_autolinks = all.task_lists = true;
  all.footnotes = all.dollar_math = all.superscript = all.subscript = true;
  all.inline_footnotes = all.definition_lists = all.smart_punctuation = true;
  const std::string_view cases[] = {
      "> - a *b **c [d](/u) e** f*\n",
      "> a\n> ===\n",                                // setext heading
      "> x\n> | a | b |\n> | - | - |\n> | *c* | d |\n",  // table from a paragraph's last line
      "> | a |\n> | - |\n",                          // table from the whole paragraph
      "> [r]: /u\n",                                 // paragraph gone to a reference definition
      "- [r]: /u\n  text\n",
      "> term\n> : *details* ~~x~~\n",                // description list from a paragraph
      "a ^[note *with **strong***] b\n",             // inline note hung under the document
      "- *see x@y.zz and www.a.bc*\n",               // e-mail and www autolinks
      "> [^n]: > deep *note*\n\n[^n]\n",
      "***a** _b_ ~c~ ^d^ \"e\" $f$*\n",
  };
  for (const std::string_view text : cases) {
    const Tree tree = parse_markdown(text, all);
    EXPECT_EQ(tree.max_depth, check_depths(tree, text)) << text;
  }
  // The deepest node is counted only while it is reachable: here the paragraph inside the
  // quotes becomes a reference definition and leaves the tree.
  const Tree gone = parse_markdown(">>> [r]: /u\n", Options{});
  EXPECT_EQ(gone.max_depth, 3u);
  // Depths saturate rather than wrap.
  const Tree deep = parse_markdown(std::string(70'000, '>') + " a\n", Options{});
  EXPECT_EQ(deep.max_depth, 0xFFFFu);
}

TEST(NodeDepths, FootnoteDefinitionsFirstClosedWins) {
  Options options;
  options.footnotes = options.inline_footnotes = true;
  const Tree tree = parse_markdown(
      "[^a]: one\n\n[^a]: two\n\n[^b]: outer\n    [^b]: inner\n\nx ^[inline]\n", options);
  const auto text_of = [&](std::string_view name) {
    const NodeId def = tree.footnote_definitions.at(std::string(name));
    const NodeId para = tree[def].last_child;
    return std::string(tree[tree[para].first_child].literal);
  };
  EXPECT_EQ(tree.footnote_definitions.size(), 3u);
  EXPECT_EQ(text_of("a"), "one");
  // A definition inside another of the same name closes first.
  EXPECT_EQ(text_of("b"), "inner");
  EXPECT_EQ(text_of("inline note 1"), "inline");
}

TEST(NodePositions, LinesOfBlocks) {
  const struct {
    std::string_view text;
    NodeKind kind;
    std::size_t n;
    std::uint32_t first_line;
    std::uint32_t last_line;
  } cases[] = {
      {"a\nb\n", NodeKind::Paragraph, 0, 1, 2},
      // Lazy continuation lines belong to the paragraph and to every container around it.
      {"> a\nb\n", NodeKind::Paragraph, 0, 1, 2},
      {"> a\nb\n", NodeKind::BlockQuote, 0, 1, 2},
      {"> > a\n> b\nc\n", NodeKind::BlockQuote, 1, 1, 3},
      {"- a\nb\n- c\n", NodeKind::Item, 0, 1, 2},
      // Blank lines after a quote, an item or a list are none of theirs.
      {"> a\n\nb\n", NodeKind::BlockQuote, 0, 1, 1},
      {"- a\n\n- b\n\n\nc\n", NodeKind::Item, 0, 1, 1},
      {"- a\n\n- b\n\n\nc\n", NodeKind::Item, 1, 3, 3},
      {"- a\n\n- b\n\n\nc\n", NodeKind::List, 0, 1, 3},
      {"- a\n\n- b\n\n\nc\n", NodeKind::Paragraph, 2, 6, 6},
      {"1. a\n\n   b\n\n", NodeKind::Item, 0, 1, 3},
      {"-\n\n  a\n", NodeKind::Item, 0, 1, 1},
      // A quote's own marker lines are its lines.
      {"> a\n>\n", NodeKind::BlockQuote, 0, 1, 2},
      {"    a\n\n\n", NodeKind::CodeBlock, 0, 1, 1},
      {"    a\n\n    b\n\n", NodeKind::CodeBlock, 0, 1, 3},
      {"```\na\n```\n\n", NodeKind::CodeBlock, 0, 1, 3},
      // An unclosed fence runs to the end, blank lines included.
      {"```\na\n\n", NodeKind::CodeBlock, 0, 1, 3},
      {"# h\n", NodeKind::Heading, 0, 1, 1},
      {"h\ni\n==\n", NodeKind::Heading, 0, 1, 3},
      {"<div>\na\n\nb\n", NodeKind::HtmlBlock, 0, 1, 2},
      {"a\n\n***\n", NodeKind::ThematicBreak, 0, 3, 3},
      // Reference definitions are not paragraph text.
      {"[x]: /u\npara\n", NodeKind::Paragraph, 0, 2, 2},
      {"[x]: /u\n'title'\npara\n", NodeKind::Paragraph, 0, 3, 3},
  };
  for (const auto& c : cases) {
    const Tree tree = parse_markdown(c.text, Options{});
    const Node& node = nth(tree, c.kind, c.n);
    EXPECT_EQ(node.first_line, c.first_line) << c.text;
    EXPECT_EQ(node.last_line, c.last_line) << c.text;
  }
}

TEST(NodePositions, FirstColumnsCountCharacters) {
  Options tables;
  tables.tables = true;
  const struct {
    std::string_view text;
    Options options;
    NodeKind kind;
    std::size_t n;
    std::uint32_t line;
    std::uint32_t column;
  } cases[] = {
      {"   > a\n", {}, NodeKind::BlockQuote, 0, 1, 4},
      {" 1. a\n", {}, NodeKind::Item, 0, 1, 2},
      {" 1. a\n", {}, NodeKind::List, 0, 1, 2},
      {"  ```\n  a\n", {}, NodeKind::CodeBlock, 0, 1, 3},
      {"> - é\n", {}, NodeKind::Paragraph, 0, 1, 5},
      {"-\t> a\n", {}, NodeKind::BlockQuote, 0, 1, 3},
      {"> é *b*\n", {}, NodeKind::Emphasis, 0, 1, 5},
      {"> aé\néé *x*\n", {}, NodeKind::Emphasis, 0, 2, 4},
      {"ééé\n", {}, NodeKind::Text, 0, 1, 1},
      {"| é | b |\n|---|---|\n| ü | ö |\n", tables, NodeKind::TableCell, 1, 1, 7},
      {"| é | b |\n|---|---|\n| ü | ö |\n", tables, NodeKind::TableCell, 3, 3, 7},
      {"| é | b |\n|---|---|\n", tables, NodeKind::Table, 0, 1, 1},
      {"x\n| é | b |\n|---|---|\n", tables, NodeKind::TableRow, 0, 2, 1},
  };
  for (const auto& c : cases) {
    const Tree tree = parse_markdown(c.text, c.options);
    const Node& node = nth(tree, c.kind, c.n);
    EXPECT_EQ(node.first_line, c.line) << c.text;
    EXPECT_EQ(node.first_column, c.column) << c.text;
  }
}

TEST(CodeBlocks, ClosedFlag) {
  const struct {
    std::string_view text;
    bool closed;
  } cases[] = {
      {"```\ncode\n", false},
      {"```\ncode\n```\n", true},
      {"```\ncode\n```", true},
      {"```", false},
      {"> ```\n> a\n", false},
      {"> ```\n> a\n> ```\n", true},
      {"> ```\n> a\nb\n", false},
      {"- ```\n  a\n- b\n", false},
      {"- ```\n  a\n  ```\n", true},
      {"~~~\n```\n", false},
      {"````\n```\n", false},
      {"```\n````\n", true},
      {"```\n   ```\n", true},
      {"```\n    ```\n", false},
  };
  for (const auto& c : cases) {
    const Tree tree = parse_markdown(c.text, Options{});
    const Node& code = nth(tree, NodeKind::CodeBlock);
    EXPECT_TRUE(code.fenced) << c.text;
    EXPECT_EQ(code.closed, c.closed) << c.text;
  }
}

TEST(CodeBlocks, FenceFields) {
  const Tree tree = parse_markdown("~~~~ py&#116;hon \\{x\n  a\n~~~~~\n\n    b\n", Options{});
  const Node& fenced = nth(tree, NodeKind::CodeBlock, 0);
  EXPECT_EQ(nth_extra(tree, NodeKind::CodeBlock, 0).fence_char, '~');
  EXPECT_EQ(nth_extra(tree, NodeKind::CodeBlock, 0).fence_length, 4u);
  EXPECT_EQ(nth_texts(tree, NodeKind::CodeBlock, 0).info, "python {x");
  EXPECT_EQ(fenced.literal, "  a\n");
  const Node& indented = nth(tree, NodeKind::CodeBlock, 1);
  EXPECT_FALSE(indented.fenced);
  EXPECT_FALSE(indented.closed);
  EXPECT_EQ(indented.literal, "b\n");
}

TEST(HtmlBlocks, StartConditionTypes) {
  const struct {
    std::string_view text;
    int type;
  } cases[] = {
      {"<script>\nx\n</script>\n", 1}, {"<TEXTAREA>\n", 1},    {"<!-- c -->\n", 2},
      {"<?php x ?>\n", 3},             {"<!DOCTYPE html>\n", 4}, {"<![CDATA[x]]>\n", 5},
      {"<div>\n", 6},                  {"</TABLE>\n", 6},      {"<custom-tag a=\"1\">\n", 7},
      {"</a>\n", 7},
  };
  for (const auto& c : cases) {
    const Tree tree = parse_markdown(c.text, Options{});
    EXPECT_EQ(nth(tree, NodeKind::HtmlBlock).html_block_type, c.type) << c.text;
  }
}

TEST(HtmlBlocks, LoneTagsDoNotEndALazyParagraph) {
  const struct {
    std::string_view text;
    std::string_view html;
  } cases[] = {
      // A lazy line that is one complete tag continues the paragraph inside the item or quote.
      {"- a\nb\n</script>\n", "<ul>\n<li>a\nb\n</script></li>\n</ul>\n"},
      {"- a\n<span>\n", "<ul>\n<li>a\n<span></li>\n</ul>\n"},
      {"> a\n<span>\n", "<blockquote>\n<p>a\n<span></p>\n</blockquote>\n"},
      {"> > a\n</x-y>\n", "<blockquote>\n<blockquote>\n<p>a\n</x-y></p>\n</blockquote>\n"
                          "</blockquote>\n"},
      // The other kinds still interrupt, and so do other block starts.
      {"> a\n<div>\n", "<blockquote>\n<p>a</p>\n</blockquote>\n<div>\n"},
      {"> a\n2. b\n",
       "<blockquote>\n<p>a</p>\n</blockquote>\n<ol start=\"2\">\n<li>b</li>\n</ol>\n"},
      // After a blank line the tag starts a block of its own.
      {"> a\n\n<span>\n", "<blockquote>\n<p>a</p>\n</blockquote>\n<span>\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::render_reference_html(parse_markdown(c.text, Options{})), c.html)
        << c.text;
  }
}

TEST(Lists, Tightness) {
  const struct {
    std::string_view text;
    std::size_t n;
    bool tight;
  } cases[] = {
      {"- a\n- b\n", 0, true},
      {"- a\n\n- b\n", 0, false},
      {"- a\n- b\n\n\n", 0, true},
      {"- a\n\n  b\n", 0, false},
      {"- a\n  - b\n\n    c\n- d\n", 0, true},
      {"- a\n  - b\n\n    c\n- d\n", 1, false},
      {"- a\n  - b\n\n- c\n", 0, false},
      {"> - a\n>\n> - b\n", 0, false},
      {"- a\n  > b\n  >\n- c\n", 0, true},
      {"- ```\n  a\n\n\n  ```\n- b\n", 0, true},
      {"-\n\n- b\n", 0, false},
  };
  for (const auto& c : cases) {
    const Tree tree = parse_markdown(c.text, Options{});
    EXPECT_EQ(nth(tree, NodeKind::List, c.n).tight, c.tight) << c.text;
  }
}

TEST(Lists, MarkerFields) {
  const Tree tree = parse_markdown("7) a\n8) b\n\n1. c\n\n+ d\n- e\n", Options{});
  const Node& paren = nth(tree, NodeKind::List, 0);
  EXPECT_EQ(paren.list_type, ListType::Ordered);
  EXPECT_EQ(nth_extra(tree, NodeKind::List, 0).list_start, 7u);
  EXPECT_EQ(paren.list_delimiter, ListDelimiter::Paren);
  const Node& period = nth(tree, NodeKind::List, 1);
  EXPECT_EQ(nth_extra(tree, NodeKind::List, 1).list_start, 1u);
  EXPECT_EQ(period.list_delimiter, ListDelimiter::Period);
  const Node& plus = nth(tree, NodeKind::List, 2);
  EXPECT_EQ(plus.list_type, ListType::Bullet);
  EXPECT_EQ(nth_extra(tree, NodeKind::List, 2).bullet_char, '+');
  // A different bullet starts a new list.
  EXPECT_EQ(nth_extra(tree, NodeKind::List, 3).bullet_char, '-');
}

TEST(Headings, LevelAndKind) {
  const Tree tree = parse_markdown("### a ###\n\nb\n---\n", Options{});
  EXPECT_EQ(nth(tree, NodeKind::Heading, 0).heading_level, 3);
  EXPECT_FALSE(nth(tree, NodeKind::Heading, 0).setext);
  EXPECT_EQ(nth(tree, NodeKind::Heading, 1).heading_level, 2);
  EXPECT_TRUE(nth(tree, NodeKind::Heading, 1).setext);
}

TEST(Inlines, AdjacentTextIsOneNode) {
  // Escapes, entities and unused delimiters are separate pieces while parsing.
  const Tree tree = parse_markdown("a\\*b &amp; c_d [e] f!\n", Options{});
  const Node& para = nth(tree, NodeKind::Paragraph);
  ASSERT_NE(para.first_child, kNoNode);
  EXPECT_EQ(para.first_child, para.last_child);
  EXPECT_EQ(tree[para.first_child].literal, "a*b & c_d [e] f!");
}

TEST(Inlines, CodeSpansOverLineEnds) {
  // A matched continuation line loses its indentation; a lazy one keeps it.
  EXPECT_EQ(nth(parse_markdown("`a\n   b`\n", Options{}), NodeKind::Code).literal, "a b");
  EXPECT_EQ(nth(parse_markdown("> `a\n  b`\n", Options{}), NodeKind::Code).literal, "a   b");
  // Text after link reference definitions starts without its line's indentation.
  EXPECT_EQ(nth(parse_markdown("[a]: /u\n  b\n", Options{}), NodeKind::Text).literal, "b");
}

TEST(Inlines, LinkFieldsAndCodeLiteral) {
  const Tree tree =
      parse_markdown("[a](/u\\_v \"t &amp; u\") `` x`y `` <b@c.d> <http://e?f&amp;g>\n",
                     Options{});
  const NodeTexts& link = nth_texts(tree, NodeKind::Link, 0);
  EXPECT_EQ(link.url, "/u_v");
  EXPECT_EQ(link.title, "t & u");
  EXPECT_EQ(nth(tree, NodeKind::Code).literal, "x`y");
  EXPECT_EQ(nth_texts(tree, NodeKind::Link, 1).url, "mailto:b@c.d");
  // Autolinks resolve character references but take no backslash escapes.
  EXPECT_EQ(nth_texts(tree, NodeKind::Link, 2).url, "http://e?f&g");
}

}  // namespace
}  // namespace vel::markdown::parse

namespace vel::markdown::parse {
namespace {

TEST(Literals, ViewTheTextOrAStoredCopy) {
  // A block whose content is the text's own bytes is viewed in place; content that differs
  // from the text (indentation taken off, a tab's spaces, NUL replaced) is copied. Either
  // way the literal reads the same.
  const std::string text = "ab *cd*\n";
  const Tree tree = parse_markdown(text, Options{});
  const std::string_view first = nth(tree, NodeKind::Text).literal;
  EXPECT_EQ(first, "ab ");
  EXPECT_GE(first.data(), text.data());
  EXPECT_LE(first.data() + first.size(), text.data() + text.size());

  Options tables;
  tables.tables = true;
  const struct {
    std::string text;
    NodeKind kind;
    std::string_view literal;
  } cases[] = {
      {"[r]: /u\n  ab\n", NodeKind::Text, "ab"},
      {"[r]: /u\nab\n===\n", NodeKind::Text, "ab"},
      {"x\na|b\n-|-\n", NodeKind::Text, "x"},
      {"# ab #\n", NodeKind::Text, "ab"},
      {"a\n  b\n", NodeKind::Text, "a"},
      {"-\t\tfoo\n", NodeKind::CodeBlock, "  foo\n"},
      {"> ```\n> a\n> ```\n", NodeKind::CodeBlock, "a\n"},
      {std::string("a\0b\n", 4), NodeKind::Text, "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    const Tree t = parse_markdown(c.text, tables);
    EXPECT_EQ(nth(t, c.kind).literal, c.literal) << c.text;
  }
}

}  // namespace
}  // namespace vel::markdown::parse
