// The tree builder's own contracts: the DOM accessors, the open-element limit at N and N + 1,
// hostile shapes that must finish with the expected tree, and parsing on several threads.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/budget.hpp"
#include "html/parse/dom.hpp"
#include "html/parse/serialize.hpp"
#include "html/parse/test_dump.hpp"

namespace vel::html::parse {
namespace {

// Builds n back-to-back copies of piece. Reserving piece.size() * n first stops inputs such as
// 100,000 "<div>" tags (500,000 bytes) from regrowing the string while it is appended.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// Uses EXPECT rather than ASSERT: a structural fault that tree_fault reports fails the test, yet
// the document is still returned so the caller's own checks run and report too.
Document parse_checked(std::string_view html) {
  Document d = parse_html(html);
  EXPECT_EQ(testing::tree_fault(d), "");
  return d;
}

// Elements with this local name, in document order (template contents not included).
std::vector<NodeId> elements_named(const Document& d, std::string_view name) {
  std::vector<NodeId> found;
  std::vector<NodeId> stack{d.root()};
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    if (d.kind(n) == NodeKind::Element && d.local_name(n) == name) found.push_back(n);
    // Children are pushed last to first, so the first child is popped next and the walk goes in
    // document order. Template contents are never reached because they hang off template_contents
    // rather than the child list.
    for (NodeId c = d.last_child(n); c != kNoNode; c = d.previous_sibling(c)) stack.push_back(c);
  }
  return found;
}

// Depth counts edges from the root: root 0, html 1, body 2, the k-th nested div 2 + k. With 510
// divs the deepest div sits at 512 and its text at 513. The order in which the stack drains does
// not matter for a maximum.
std::size_t max_depth(const Document& d) {
  std::size_t deepest = 0;
  std::vector<std::pair<NodeId, std::size_t>> stack{{d.root(), 0}};
  while (!stack.empty()) {
    const auto [n, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (NodeId c : d.children(n)) stack.emplace_back(c, depth + 1);
  }
  return deepest;
}

// at(0) throws if the tree has no body, which fails the test instead of reading past an empty
// vector.
NodeId body_of(const Document& d) { return elements_named(d, "body").at(0); }

TEST(Dom, GivesNamespacesAttributesAndTemplateContents) {
  const Document d = parse_checked(
      "<!DOCTYPE html><p id=a class=b id=c>x<svg viewbox='0 0 1 1' xlink:href=u xmlns:xlink=n>"
      "<foreignObject><b>y</b></foreignObject></svg><math definitionurl=m></math>"
      "<template><td>z</td></template>");
  // A plain "<!DOCTYPE html>" selects no-quirks mode.
  EXPECT_EQ(d.quirks_mode(), QuirksMode::NoQuirks);
  const NodeId p = elements_named(d, "p").at(0);
  // The repeated id is dropped, so only id=a and class=b remain and the first value of id is kept.
  ASSERT_EQ(d.attributes(p).size(), 2u);
  EXPECT_EQ(d.attribute(p, "id"), "a");
  EXPECT_EQ(d.attribute(p, "class"), "b");
  EXPECT_FALSE(d.attribute(p, "style").has_value());
  EXPECT_EQ(d.text(d.first_child(p)), "x");

  const NodeId svg = elements_named(d, "svg").at(0);
  EXPECT_EQ(d.element_namespace(svg), Namespace::Svg);
  const auto attributes = d.attributes(svg);
  ASSERT_EQ(attributes.size(), 3u);
  // The lowercase viewbox in the markup becomes viewBox on an SVG element. xlink:href and
  // xmlns:xlink are split into a namespace and a local name, and attribute_qualified_name joins
  // them back.
  EXPECT_EQ(attributes[0].local_name, "viewBox");
  EXPECT_EQ(attributes[0].ns, AttributeNamespace::None);
  EXPECT_EQ(attributes[1].local_name, "href");
  EXPECT_EQ(attributes[1].ns, AttributeNamespace::XLink);
  EXPECT_EQ(attribute_qualified_name(attributes[1]), "xlink:href");
  EXPECT_EQ(attributes[2].ns, AttributeNamespace::Xmlns);
  EXPECT_EQ(attribute_qualified_name(attributes[2]), "xmlns:xlink");
  const NodeId foreign_object = elements_named(d, "foreignObject").at(0);
  EXPECT_EQ(d.parent(foreign_object), svg);
  // Content inside foreignObject returns to the HTML namespace.
  EXPECT_EQ(d.element_namespace(d.first_child(foreign_object)), Namespace::Html);
  const NodeId math = elements_named(d, "math").at(0);
  EXPECT_EQ(d.element_namespace(math), Namespace::MathMl);
  // On a MathML element, definitionurl is adjusted to definitionURL.
  EXPECT_EQ(d.attributes(math)[0].local_name, "definitionURL");

  const NodeId tmpl = elements_named(d, "template").at(0);
  // The template element itself stays childless. Its td lives in a separate DocumentFragment
  // reached through template_contents, and only the template has one.
  EXPECT_EQ(d.first_child(tmpl), kNoNode);
  const NodeId contents = d.template_contents(tmpl);
  ASSERT_NE(contents, kNoNode);
  EXPECT_EQ(d.kind(contents), NodeKind::DocumentFragment);
  const NodeId td = d.first_child(contents);
  EXPECT_EQ(d.local_name(td), "td");
  EXPECT_EQ(d.template_contents(td), kNoNode);
}

TEST(Dom, JoinsTextAcrossDroppedTokens) {
  // The explicit length 24 keeps the embedded NUL, where a C-string constructor would stop. The
  // stray end tag, the late doctype and the NUL are all dropped, so the pieces of text around them
  // end up adjacent.
  const Document d = parse_checked(std::string_view("a</x>b<!DOCTYPE html>c\0d", 24));
  const NodeId body = body_of(d);
  // One child means the four runs merged into a single text node instead of four.
  ASSERT_EQ(d.first_child(body), d.last_child(body));
  EXPECT_EQ(d.text(d.first_child(body)), "abcd");
}

TEST(Dom, DropsALeadingByteOrderMarkOnly) {
  // Only a byte order mark at the very start is removed; the second one stays in the text as its
  // three bytes.
  const Document d = parse_checked("\xEF\xBB\xBFx\xEF\xBB\xBF");
  EXPECT_EQ(d.text(d.first_child(body_of(d))), "x\xEF\xBB\xBF");
}

TEST(Dom, KeepsTheDoctypeAndItsMode) {
  const struct {
    std::string_view html;
    QuirksMode mode;
  } cases[] = {
      {"<!DOCTYPE html><p>", QuirksMode::NoQuirks},
      {"<p>", QuirksMode::Quirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", QuirksMode::Quirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"x\">", QuirksMode::LimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\">", QuirksMode::NoQuirks},
  };
  // No doctype gives quirks mode. The HTML 4.01 Transitional public id gives quirks without a
  // system id and limited quirks with one. The XHTML 1.0 Strict id stays no-quirks.
  for (const auto& c : cases) EXPECT_EQ(parse_checked(c.html).quirks_mode(), c.mode) << c.html;
  // Arbitrary public and system ids are kept verbatim on the doctype node, which is the root's
  // first child.
  const Document d = parse_checked("<!DOCTYPE html PUBLIC \"p\" \"s\">");
  EXPECT_EQ(d.kind(d.first_child(d.root())), NodeKind::Doctype);
  EXPECT_EQ(d.local_name(d.first_child(d.root())), "html");
  EXPECT_EQ(d.doctype_public_id(), "p");
  EXPECT_EQ(d.doctype_system_id(), "s");
}

// html and body count: 510 nested divs fill the 512 open elements.
constexpr std::size_t kDivsAtLimit = kMaxOpenElements - 2;

TEST(OpenElementLimit, NestsUpTo512) {
  const Document d = parse_checked(repeat("<div>", kDivsAtLimit) + "x");
  const std::vector<NodeId> divs = elements_named(d, "div");
  ASSERT_EQ(divs.size(), kDivsAtLimit);
  // Each div must be the child of the one before it, so all 510 nest in a single chain.
  for (std::size_t i = 1; i < divs.size(); ++i) ASSERT_EQ(d.parent(divs[i]), divs[i - 1]) << i;
  EXPECT_EQ(d.text(d.first_child(divs.back())), "x");
  EXPECT_EQ(max_depth(d), kMaxOpenElements + 1);  // the text below the deepest element
}

// With 511 divs the last one cannot be opened below the 510th. It is inserted as the deepest div's
// next sibling and stays empty, because it never becomes the current node.
TEST(OpenElementLimit, InsertsTheNextElementBesideTheDeepest) {
  const Document d = parse_checked(repeat("<div>", kDivsAtLimit + 1) + "x<img>");
  const std::vector<NodeId> divs = elements_named(d, "div");
  ASSERT_EQ(divs.size(), kDivsAtLimit + 1);
  // divs is in document order, so index 509 is the 510th and deepest div, and index 510 is the
  // extra one that follows the deepest div's subtree.
  const NodeId deepest = divs[kDivsAtLimit - 1];
  const NodeId beside = divs[kDivsAtLimit];
  EXPECT_EQ(d.parent(beside), d.parent(deepest));
  EXPECT_EQ(d.next_sibling(deepest), beside);
  EXPECT_EQ(d.first_child(beside), kNoNode);
  // Content after it still goes into the deepest open element; void elements fit there too.
  EXPECT_EQ(d.text(d.first_child(deepest)), "x");
  EXPECT_EQ(d.local_name(d.last_child(deepest)), "img");
  EXPECT_EQ(max_depth(d), kMaxOpenElements + 1);
}

// Each tail goes through a different insertion mode or repair step while the stack is already
// full: tables, select, template, foreign content, raw text, misnested formatting, foster
// parenting, list items and nested buttons. None may nest past the limit or add or lose a div.
TEST(OpenElementLimit, HoldsForEveryKindOfElement) {
  const std::string deep = repeat("<div>", kDivsAtLimit);
  const std::string tails[] = {
      "<table><tr><td>x</td></tr></table>y",  "<select><option>x</select>y",
      "<template><td>x</template>y",          "<svg><g><foreignObject><p>x</svg>y",
      "<title>x</title>y",                    "<textarea>x</textarea>y",
      "<b><i>x</b>y</i>z",                    "<table>x<b>y</b>z",
      "<ul><li>x<li>y</ul>z",                 "<button>x<button>y<nobr>z<nobr>",
  };
  for (const std::string& tail : tails) {
    const Document d = parse_checked(deep + tail);
    EXPECT_LE(max_depth(d), kMaxOpenElements + 1) << tail;
    EXPECT_EQ(elements_named(d, "div").size(), kDivsAtLimit) << tail;
  }
}

TEST(HostileShapes, StopsAtTheBudgetsLimit) {
  // With an input size of 0 the parser's tree may take 64 MiB: a page of 20,000 empty
  // paragraphs fits, and a text of 64 MiB does not.
  Budget small(0);
  // The slash in "<p/>" is ignored and each p closes the one before it, so 20,000 sibling
  // paragraphs fit within the budget.
  EXPECT_EQ(elements_named(parse_html(repeat("<p/>", 20000), small), "p").size(), 20000u);
  EXPECT_TRUE(small.ok());
  Budget budget(0);
  // A single 64 MiB text run plus the p pushes the tree past the HtmlTree limit.
  parse_html("<p>" + std::string(std::size_t{64} << 20, 'x'), budget);
  ASSERT_FALSE(budget.ok());
  // The overrun records which item ran out and the limit it had, here 64 MiB.
  EXPECT_EQ(budget.overrun()->what, BudgetItem::HtmlTree);
  EXPECT_EQ(budget.overrun()->limit, std::uint64_t{64} << 20);
}

TEST(HostileShapes, DeepNesting) {
  // All 100,000 divs are kept, but only the first 510 nest. The rest are placed beside the deepest
  // open element, so the depth stays at the limit.
  const Document d = parse_checked(repeat("<div>", 100000) + "x");
  EXPECT_EQ(elements_named(d, "div").size(), 100000u);
  EXPECT_EQ(max_depth(d), kMaxOpenElements + 1);
}

TEST(HostileShapes, LongRunOfFormattingElements) {
  // Neither the 1,000 end tags nor the text after them may add b elements beyond the 100,000
  // written, and the nesting must still stop at the limit.
  const Document d = parse_checked(repeat("<b>", 100000) + "x" + repeat("</b>", 1000) + "y");
  EXPECT_EQ(elements_named(d, "b").size(), 100000u);
  EXPECT_LE(max_depth(d), kMaxOpenElements + 1);
}

TEST(HostileShapes, ReopensAtMost16DistinctFormattingElements) {
  // The formatting elements close with the div; the text in the p reopens the remembered ones.
  for (const std::size_t distinct : {16u, 17u}) {
    std::string html = "<div>";
    // Distinct ids stop the b elements from counting as duplicates of one another.
    for (std::size_t i = 0; i < distinct; ++i) html += "<b id=" + std::to_string(i) + ">";
    html += "</div><p>x";
    const Document d = parse_checked(html);
    const NodeId p = elements_named(d, "p").at(0);
    std::vector<std::string> reopened;
    // Reopened elements nest one inside the next, so walking first children down from the p visits
    // them in order until the text "x" ends the walk.
    for (NodeId n = d.first_child(p); n != kNoNode && d.kind(n) == NodeKind::Element; n = d.first_child(n)) {
      reopened.emplace_back(*d.attribute(n, "id"));
    }
    ASSERT_EQ(reopened.size(), 16u) << distinct;
    EXPECT_EQ(reopened.front(), std::to_string(distinct - 16));
    EXPECT_EQ(reopened.back(), std::to_string(distinct - 1));
  }
}

TEST(HostileShapes, ReconstructionAgainAndAgain) {
  std::string html = "<div>";
  for (int i = 0; i < 40; ++i) html += "<b id=" + std::to_string(i) + ">";
  html += "</div>" + repeat("<div>x</div>", 5000);
  const Document d = parse_checked(html);
  // The count is the 40 originals plus 16 reopened copies for each of the 5,000 x's, 80,040 in
  // all. Each div's close also closes the copies inside it, so the next x reopens 16 again.
  EXPECT_EQ(elements_named(d, "b").size(), 40u + 16u * 5000u);
}

TEST(HostileShapes, CopiesOfLargeAttributesStayLinear) {
  // 16 remembered formatting elements with 10 KB of attributes each: every "x" would copy
  // 160 KB again. Copies stop taking attributes once 16 bytes per input byte are spent.
  std::string html = "<div>";
  // Each b carries an id and a 10,000-byte v attribute, so the originals alone hold about 160 KB.
  for (int i = 0; i < 16; ++i) html += "<b id=" + std::to_string(i) + " v=" + std::string(10000, 'v') + ">";
  html += "</div>" + repeat("<div>x</div>", 5000);
  const Document d = parse_checked(html);
  std::size_t bytes = 0;
  std::size_t copies_with_attributes = 0;
  for (NodeId b : elements_named(d, "b")) {
    for (const Attribute& a : d.attributes(b)) bytes += a.local_name.size() + a.value.size();
    copies_with_attributes += d.attributes(b).empty() ? 0 : 1;
  }
  // This is the same count as without large attributes: the copies are still made, and only their
  // attributes stop.
  EXPECT_EQ(elements_named(d, "b").size(), 16u + 16u * 5000u);
  // The attribute bytes in the whole tree must stay within 17 times the input plus 1 MiB of slack.
  // They grow with the input rather than with 16 full copies per x.
  EXPECT_LE(bytes, html.size() * 17 + (1u << 20));
  EXPECT_GT(copies_with_attributes, 16u);  // copies keep their attributes until the budget ends
  // The first copies are exact.
  const NodeId first_copy = elements_named(d, "b").at(16);
  EXPECT_EQ(d.attribute(first_copy, "id"), "0");
}

TEST(HostileShapes, MisnestingRepairedAgainAndAgain) {
  // Each "<b><p>x</b>" and "<a><div><i>y</a>" forces a misnesting repair. The repairs may clone
  // the formatting elements but must keep exactly one p and one div per repetition.
  const Document d = parse_checked(repeat("<b><p>x</b>", 20000) + repeat("<a><div><i>y</a>", 20000));
  EXPECT_EQ(elements_named(d, "p").size(), 20000u);
  EXPECT_EQ(elements_named(d, "div").size(), 20000u);
}

TEST(HostileShapes, FosterParentedTableContent) {
  // Text and b elements directly inside a table are foster-parented into the body in front of the
  // table. The table therefore ends up as the body's last child, and empty.
  const Document d = parse_checked("<table>" + repeat("x<b>y</b>", 10000) + "</table>");
  const NodeId body = body_of(d);
  const NodeId table = d.last_child(body);
  EXPECT_EQ(d.local_name(table), "table");
  EXPECT_EQ(d.first_child(table), kNoNode);
  std::size_t bold = 0;
  for (NodeId c : d.children(body)) bold += d.local_name(c) == "b" ? 1 : 0;
  EXPECT_EQ(bold, 10000u);
}

TEST(HostileShapes, ManyAttributes) {
  std::string tag = "<p";
  // All 50,000 distinct attribute names on one tag must survive.
  for (int i = 0; i < 50000; ++i) tag += " a" + std::to_string(i) + "=v";
  const Document d = parse_checked(tag + ">");
  EXPECT_EQ(d.attributes(elements_named(d, "p").at(0)).size(), 50000u);

  std::string bodies;
  // Each later body tag merges into the existing body, adding only the names it does not yet have.
  // "same" appears once and each aN adds one, giving 1 + 20,000 = 20,001 in the order same, a0,
  // ..., a19999.
  for (int i = 0; i < 20000; ++i) bodies += "<body same=" + std::to_string(i) + " a" + std::to_string(i) + ">";
  const Document merged = parse_checked(bodies);
  const auto attributes = merged.attributes(body_of(merged));
  ASSERT_EQ(attributes.size(), 20001u);
  EXPECT_EQ(attributes[0].value, "0");  // the first value of a repeated attribute is kept
  EXPECT_EQ(attributes[20000].local_name, "a19999");
}

TEST(HostileShapes, HugeTextAndComment) {
  const std::string text(1 << 20, 'x');
  // A 1 MiB text and a 1 MiB comment must each be kept whole: the text as the body's first child
  // and the comment as its last.
  const Document d = parse_checked(text + "<!--" + text + "-->");
  const NodeId body = body_of(d);
  EXPECT_EQ(d.text(d.first_child(body)).size(), text.size());
  EXPECT_EQ(d.text(d.last_child(body)).size(), text.size());
}

TEST(Threads, FourThreadsBuildIdenticalTrees) {
  std::string html = "<!DOCTYPE html><title>t</title><table>x<tr><td><b><i>y</b>z</i></td></tr></table>"
                     "<svg><desc><p>q</desc></svg><template><tr><td>c</template><select><option>o";
  // Fifty copies of a varied page make each parse long enough for the threads to overlap.
  html = repeat(html, 50);
  // The reference dump is built on this thread before any worker starts.
  const std::string expected = testing::dump_tree(parse_html(html));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  // Each worker gets its own counter, so no two threads write the same int; html and expected are
  // only read.
  for (int& count : mismatches) {
    threads.emplace_back([&html, &expected, &count] {
      for (int i = 0; i < 20; ++i) count += testing::dump_tree(parse_html(html)) != expected ? 1 : 0;
    });
  }
  // All threads are joined before the counts are read.
  for (std::thread& t : threads) t.join();
  for (const int count : mismatches) EXPECT_EQ(count, 0);
}

// Pieces of markup parsed with content between them: each run tokenized on its own, content
// standing as a slot (written "#" here) or going in as text.
std::string pieces_outer(std::vector<FragmentPiece> pieces, std::vector<NodeId>& slots) {
  // The budget is unlimited so that no case is cut short by size.
  Budget budget = Budget::unlimited();
  const Document d = parse_html_pieces(pieces, slots, budget);
  EXPECT_EQ(testing::tree_fault(d), "");
  std::string out;
  for (const NodeId child : d.children(fragment_root(d))) out += serialize_outer(d, child);
  std::size_t at = 0;
  while ((at = out.find("<></>", at)) != std::string::npos) out.replace(at, 5, "#");
  return out;
}

TEST(TreeBuilder, ParsesPiecesWithSlots) {
  // The second field marks a piece as content: a slot is content without text, a text piece is
  // content carrying its string, and markup is not content.
  const FragmentPiece slot{{}, true, std::nullopt};
  const auto text = [](std::string_view t) { return FragmentPiece{{}, true, t}; };
  const auto markup = [](std::string_view m) { return FragmentPiece{m, false, std::nullopt}; };
  const struct {
    std::vector<FragmentPiece> pieces;
    std::string_view outer;
    std::size_t slots;  // content that stands as a slot
  } cases[] = {
      {{markup("a <b>"), slot, markup("</b>c")}, "a <b>#</b>c", 1},
      {{markup("<p>"), slot, markup("</p>")}, "<p>#</p>", 1},
      {{markup("<ul>"), slot}, "<ul>#</ul>", 1},
      // Text alone goes on with the raw text an element is reading; other content ends it.
      {{markup("<script>"), text(" b"), markup("c</script>d")}, "<script> bc</script>d", 0},
      {{markup("<title>"), text("a&b")}, "<title>a&amp;b</title>", 0},
      {{markup("<textarea>"), slot, markup("</textarea>x")}, "<textarea></textarea>#x", 1},
      {{markup("x<plaintext>"), text("y"), markup("<b>")}, "x<plaintext>y<b></plaintext>", 0},
      {{markup("<style>"), slot, markup("p {}")}, "<style></style>#p {}", 1},
      // What a run leaves unfinished ends with it.
      {{markup("<div class=\"x"), slot, markup("y\">z")}, "#y\"&gt;z", 1},
      {{markup("<!-- a"), slot}, "<!-- a-->#", 1},
      // Out of foreign content and column groups, beside a table rather than in it.
      {{markup("<svg><g>"), slot}, "<svg><g></g></svg>#", 1},
      {{markup("<table><tr>"), slot, markup("<td>c")}, "#<table><tbody><tr><td>c</td></tr></tbody></table>", 1},
      {{markup("<table><colgroup>"), slot}, "#<table><colgroup></colgroup></table>", 1},
      {{markup("<table><td>"), slot}, "<table><tbody><tr><td>#</td></tr></tbody></table>", 1},
      // White space alone is text of the fragment.
      {{markup("<ul>"), text("\n"), markup("<li>a")}, "<ul>\n<li>a</li></ul>", 0},
  };
  for (const auto& c : cases) {
    std::vector<NodeId> slots;
    EXPECT_EQ(pieces_outer(c.pieces, slots), c.outer) << c.outer;
    std::size_t placed = 0;
    // Text pieces leave kNoNode in their entry, so only slots that became nodes are counted here.
    for (const NodeId slot_node : slots) placed += slot_node != kNoNode ? 1 : 0;
    std::size_t content = 0;
    for (const FragmentPiece& piece : c.pieces) content += piece.content ? 1 : 0;
    // slots holds one entry for every content piece, text pieces included.
    EXPECT_EQ(slots.size(), content) << c.outer;
    EXPECT_EQ(placed, c.slots) << c.outer;
  }
}

}  // namespace
}  // namespace vel::html::parse
