// Inputs that make naive Markdown parsers quadratic or blow their stack. Each case repeats
// its pattern at least 50,000 times and must simply finish (with a sane tree); it runs with
// no extension and with every extension on. A parse on four threads at once must give the
// same trees as one after another.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "markdown/parse/parse.hpp"
#include "markdown/parse/test_examples.hpp"
#include "markdown/parse/test_html.hpp"

namespace vel::markdown::parse {
namespace {

// Each case's pattern is repeated this many times, and the first test checks that every input is
// at least this many bytes long.
constexpr std::size_t kRepeat = 50'000;

// Builds `n` back-to-back copies of `s`; reserving the final size first means the appends never
// reallocate. For example, repeat("ab", 3) gives "ababab", and n = 0 gives an empty string.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Chained assignment switches each named flag on; inline_positions is already true by default, so
// inline nodes keep their positions in these runs.
Options all_extensions() {
  Options o;
  o.strikethrough = o.tables = o.extended_autolinks = o.task_lists = o.footnotes = true;
  o.dollar_math = o.superscript = o.subscript = o.inline_footnotes = o.definition_lists = true;
  o.code_bound_math = true;
  o.heading_attributes = o.fenced_code_attributes = o.inline_code_attributes = true;
  o.link_attributes = o.smart_punctuation = o.front_matter = true;
  return o;
}

// The deepest node below the document, counted without recursion.
std::size_t depth(const Tree& tree) {
  std::size_t deepest = 0;
  // Each stack entry pairs a node with its distance from the document. An explicit stack is needed
  // because the deep-tree test reaches depth 100,002, which recursion could not handle.
  std::vector<std::pair<NodeId, std::size_t>> stack{{tree.root(), 0}};
  while (!stack.empty()) {
    const auto [id, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    // Children are reached through first_child and then the next-sibling links, so only nodes
    // reachable from the document are visited; visiting order does not affect the maximum.
    for (NodeId c = tree[id].first_child; c != kNoNode; c = tree[c].next) {
      stack.emplace_back(c, d + 1);
    }
  }
  return deepest;
}

// Counts the nodes of one kind reachable from the document, using the same explicit-stack walk as
// depth so that deep trees cannot exhaust the call stack.
std::size_t count(const Tree& tree, NodeKind kind) {
  std::size_t n = 0;
  std::vector<NodeId> stack{tree.root()};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    // The comparison converts to 0 or 1, so a match adds one.
    n += tree[id].kind == kind;
    for (NodeId c = tree[id].first_child; c != kNoNode; c = tree[c].next) stack.push_back(c);
  }
  return n;
}

struct Pathological {
  const char* name;
  // The name is streamed into the assertion messages, so a failure shows which input caused it.
  std::string text;
};

std::vector<Pathological> pathological_inputs() {
  const std::size_t n = kRepeat;
  std::string many_definitions;
  // Defines labels "0" to "49999", then refers to label "7" 50,000 times, so every reference is
  // looked up against the full set of definitions.
  for (std::size_t i = 0; i < n; ++i) many_definitions += "[" + std::to_string(i) + "]: u\n";
  many_definitions += repeat("[7] ", n);
  return {
      {"nested block quotes", repeat(">", n) + " a\n"},
      {"nested list items on one line", repeat("- ", n) + "a\n"},
      {"nested quotes and items", repeat("> - ", n) + "a\n"},
      {"nested strong emphasis", repeat("*a **a ", n) + "b" + repeat(" a** a*", n)},
      {"nested emphasis, one run each side", repeat("*", n) + "a" + repeat("*", n)},
      {"emphasis closers without openers", repeat("a_ ", n)},
      {"emphasis openers without closers", repeat("_a ", n)},
      {"mismatched openers and closers", repeat("*a_ ", n)},
      {"runs whose lengths add up to threes", "a**b" + repeat("c* ", n)},
      {"link closers without openers", repeat("a]", n)},
      {"link openers without closers", repeat("[a", n)},
      {"link openers and emphasis closers", repeat("[ a_", n)},
      {"nested brackets", repeat("[", n) + "a" + repeat("]", n)},
      {"nested images", repeat("![", n) + "a" + repeat("](b)", n)},
      {"brackets and parentheses", repeat("[ (](", n)},
      {"unclosed inline links", repeat("[a](b", n)},
      {"unclosed pointy destinations", repeat("[a](<b", n)},
      {"unclosed link titles", repeat("[a](b \"c", n)},
      {"links in links", repeat("[a [b](c) ", n) + repeat("]", n)},
      {"many link reference definitions", many_definitions},
      {"unclosed reference labels", repeat("[\\", n)},
      {"unclosed code spans", repeat("a`", n)},
      {"code spans of growing length", repeat("``a`", n)},
      {"unclosed HTML comments", "</" + repeat("<!--", n)},
      {"unclosed processing instructions", repeat("<?", n)},
      {"unclosed CDATA sections", repeat("<![CDATA[", n)},
      {"unclosed declarations", repeat("<!A ", n)},
      {"unclosed open tags", repeat("<a b='", n)},
      {"unclosed autolinks", repeat("<http://a", n)},
      {"entity-like text", repeat("&amp", n)},
      {"hard breaks", repeat("a  \n", n)},
      {"lines ended by carriage returns alone", repeat("a\r", n) + "\n"},
      {"lazy lines", "> a\n" + repeat("b\n", n)},
      {"setext underlines", repeat("a\n=\n", n)},
      {"fences", repeat("```\n", n)},
      {"NUL characters", repeat(std::string_view("\0a", 2), n)},
      // Extensions; without them these are plain text.
      {"strikethrough runs", repeat("~~a", n)},
      {"subscript and superscript runs", repeat("~a^", n)},
      {"smart quotes", repeat("'a \"", n)},
      {"dashes and ellipses", repeat("a---b...c--", n)},
      {"unclosed inline math", repeat("$a ", n)},
      {"unclosed display math", "$$" + repeat("$a", n)},
      {"math closers before digits", "$a" + repeat(" $1", n)},
      {"math openers before one code span", repeat(" $a", n) + "`b` c$"},
      {"math openers before unclosed code spans", repeat(" $a`", n) + "$"},
      {"code spans between dollars", repeat("$`a` ", n)},
      {"extended autolink starts", repeat("www._", n)},
      {"long autolink domain", "www." + repeat("a", n) + ".com"},
      {"e-mail fragments", repeat("a@", n)},
      {"autolink closing parentheses", "www.a.com/" + repeat(")", n)},
      {"unclosed inline notes", repeat("^[a", n)},
      {"nested inline notes", repeat("^[", n) + "a" + repeat("]", n)},
      {"footnote references", "[^a]: x\n\n" + repeat("[^a]", n)},
      {"footnote definitions", repeat("[^a]: x\n", n)},
      {"attribute blocks after a heading", "# a" + repeat(" {", n) + "}\n"},
      {"attributes after code spans", repeat("`a`{", n)},
      {"task markers", repeat("- [ ] a\n", n)},
      {"definition lists", repeat("a\n: b\n", n)},
      {"table rows", "| a |\n| - |\n" + repeat("| b |\n", n)},
      {"wide table", repeat("|a", n / 2 + 15'000) + "|\n" + repeat("|-", n / 2 + 15'000) + "|\n" +
                         repeat("|b", n / 2 + 15'000) + "|\n"},
      {"front matter", "---\n" + repeat("a: b\n", n) + "---\n"},
  };
}

TEST(Pathological, InputsFinishWithAndWithoutExtensions) {
  // Every case runs twice: first with default Options (no extensions), then with the flags from
  // all_extensions.
  for (const Options& options : {Options{}, all_extensions()}) {
    for (const Pathological& p : pathological_inputs()) {
      // Guards against a pattern too short to stress the parser; for example, "hard breaks" gives
      // 4 bytes × 50,000 = 200,000 bytes.
      ASSERT_GE(p.text.size(), kRepeat) << p.name;
      const Tree tree = parse_markdown(p.text, options);
      // More than one node means the parse built something below the document rather than
      // returning the document alone.
      EXPECT_GT(tree.nodes.size(), 1u) << p.name;
      // Rendering walks the whole tree with its own stack: deep trees must survive it.
      testing::render_reference_html(tree);
    }
  }
}

TEST(Pathological, DeepTreesAreBuiltWhole) {
  // 100,000 ">" characters give 100,000 nested quotes. The depth adds the paragraph and its text,
  // for 100,002.
  const Tree quotes = parse_markdown(repeat(">", 100'000) + " a\n", Options{});
  EXPECT_EQ(count(quotes, NodeKind::BlockQuote), 100'000u);
  EXPECT_EQ(depth(quotes), 100'002u);  // the quotes, a paragraph, its text
  // Each "*a " opener pairs with one " a*" closer, so the inline phase must build 100,000 nested
  // Emphasis nodes.
  const Tree emphasis = parse_markdown(repeat("*a ", 100'000) + "b" + repeat(" a*", 100'000),
                                       Options{});
  EXPECT_EQ(count(emphasis, NodeKind::Emphasis), 100'000u);
  const Tree brackets = parse_markdown(repeat("[", kRepeat) + "a" + repeat("]", kRepeat),
                                       Options{});
  // With no "(...)" after the brackets and no matching definitions, none of the bracket pairs
  // becomes a link.
  EXPECT_EQ(count(brackets, NodeKind::Link), 0u);
}

TEST(Pathological, WideTableKeepsEveryColumn) {
  constexpr std::size_t kColumns = 40'000;
  Options options;
  options.tables = true;
  // Header row, delimiter row and one body row, each with 40,000 columns. This count is larger
  // than the 40,000 (n / 2 + 15,000) of the earlier wide-table case.
  const Tree tree = parse_markdown(
      repeat("|a", kColumns) + "|\n" + repeat("|-", kColumns) + "|\n" + repeat("|b", kColumns) + "|\n",
      options);
  // The table is expected to be the document's first child, because nothing comes before it in the
  // text.
  NodeId table = tree[tree.root()].first_child;
  ASSERT_EQ(tree[table].kind, NodeKind::Table);
  EXPECT_EQ(tree.alignments(table).size(), kColumns);
  // Only the header row and the body row hold cells; the delimiter row becomes alignments, one per
  // column, so 2 × 40,000 cells are expected.
  EXPECT_EQ(count(tree, NodeKind::TableCell), 2 * kColumns);
}

// Every prefix of every example, parsed from a buffer of exactly its size, so that a read
// past the end shows under the address sanitizer.
TEST(Bounds, EveryPrefixOfEveryExample) {
  std::vector<std::string> inputs;
  for (const char* suite : {"commonmark-0.31.2/spec.json", "gfm-0.29/extensions.json",
                            "gfm-0.29/smart_punct.json"}) {
    // Each suite's examples are loaded from the conformance directory under VEL_DATA_DIR, and only
    // their Markdown input is kept.
    for (auto& e : testing::load_examples(std::string(VEL_DATA_DIR) + "/conformance/" + suite)) {
      inputs.push_back(std::move(e.markdown));
    }
  }
  ASSERT_FALSE(inputs.empty());
  // Ending the text right after a second marker tests the list-marker scan at the last byte.
  inputs.push_back("-  -");  // a list marker at the very end of the text
  for (const Options& options : {Options{}, all_extensions()}) {
    for (const std::string& in : inputs) {
      // n starts at 1, so the empty prefix is not parsed. Each longer prefix moves the end of the
      // text one byte further.
      for (std::size_t n = 1; n <= in.size(); ++n) {
        // A fresh heap buffer of exactly n bytes puts byte n outside the allocation, so any read
        // past the text's end hits unowned memory.
        const std::unique_ptr<char[]> exact(new char[n]);
        std::memcpy(exact.get(), in.data(), n);
        const Tree tree = parse_markdown(std::string_view(exact.get(), n), options);
        EXPECT_EQ(tree[tree.root()].kind, NodeKind::Document);
      }
    }
  }
}

TEST(Concurrency, FourThreadsGiveTheSameTrees) {
  std::vector<std::string> inputs;
  for (auto& e : testing::load_examples(std::string(VEL_DATA_DIR) +
                                        "/conformance/commonmark-0.31.2/spec.json")) {
    inputs.push_back(std::move(e.markdown));
  }
  for (auto& e : testing::load_examples(std::string(VEL_DATA_DIR) +
                                        "/conformance/gfm-0.29/extensions.json")) {
    inputs.push_back(std::move(e.markdown));
  }
  ASSERT_FALSE(inputs.empty());
  const Options options = all_extensions();
  // The expected HTML is rendered on one thread before any worker starts, so it is the reference
  // the concurrent results are compared against.
  std::vector<std::string> expected;
  for (const std::string& in : inputs) {
    expected.push_back(testing::render_reference_html(parse_markdown(in, options)));
  }
  // Each thread writes only its own result vector, while inputs and options are shared read-only,
  // so the threads need no lock.
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // t is captured by value so that each thread keeps its own index while the loop moves on.
    threads.emplace_back([&, t] {
      // Five rounds give the parses more chances to interleave. Clearing at the start of each
      // round leaves only the last round's output for the comparison.
      for (int round = 0; round < 5; ++round) {
        results[t].clear();
        for (const std::string& in : inputs) {
          results[t].push_back(testing::render_reference_html(parse_markdown(in, options)));
        }
      }
    });
  }
  // All threads must be joined before results is read; otherwise the comparison would race with
  // the writers.
  for (std::thread& th : threads) th.join();
  // Trees are compared through their rendered HTML, so any difference in structure or text between
  // threads shows up as unequal strings.
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace vel::markdown::parse
