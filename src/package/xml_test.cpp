/*
 * Tests for the XML reader: whole-part parsing with `parse_xml`, streaming an element's children
 * with `find_xml_path` and `parse_xml_body`, and locating a tag with `find_xml_element`. The tests
 * pin down the kept tree shape, the exact fault messages, the 256-level nesting limit, the stack
 * use on very deep input and the tree budget charges. The string helpers `parse_error`, `nested`
 * and `body_names` turn results into plain values, so many cases can be compared as whole vectors
 * or messages.
 */
#include "package/xml.hpp"

#include "package/error.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

namespace vel::package {
namespace {

// Builds the expected text node, so trees can be compared with `operator==` instead of field by
// field.
XmlNode text_node(std::string text) { return XmlNode{std::move(text)}; }

// Builds an expected element node with its name, attributes in order, and children.
XmlNode element_node(std::string name, std::vector<std::pair<std::string, std::string>> attrs,
                     std::vector<XmlNode> children) {
  return XmlNode{XmlElement{std::move(name), std::move(attrs), std::move(children)}};
}

// Collapses a parse to one string: "parsed" on success, otherwise the error's message. This lets
// the table of faults compare plain strings.
std::string parse_error(std::string_view part) {
  auto result = parse_xml(part);
  if (result) return "parsed";
  return result.error().message;
}

// Wraps inner in depth levels of `<a>`. For example, nested(2, "x") gives "<a><a>x</a></a>". It is
// used to probe the nesting limit at 256 and 257.
std::string nested(std::size_t depth, std::string_view inner = "") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "<a>";
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += "</a>";
  return s;
}

// Element names lose their prefix, but attribute keys keep theirs. `child` and `attr` look up by
// those stored names, so "w:t" finds nothing and "space" finds no attribute.
TEST(XmlTree, KeepsPrefixedAttributesAndLocalNames) {
  auto root = parse_xml(
      "<w:p xmlns:w=\"urn:w\"><w:t xml:space=\"preserve\"> a </w:t></w:p>");
  ASSERT_TRUE(root);
  const XmlElement expected{
      "p",
      {{"xmlns:w", "urn:w"}},
      {element_node("t", {{"xml:space", "preserve"}}, {text_node(" a ")})}};
  EXPECT_EQ(*root, expected);
  EXPECT_EQ(root->child("t")->attr("xml:space"), "preserve");
  EXPECT_EQ(root->child("t")->attr("space"), std::nullopt);
  EXPECT_EQ(root->child("w:t"), nullptr);
  // Everything after the first colon is the local name.
  EXPECT_EQ(parse_xml("<a:b:c/>")->name, "b:c");
}

// Comments and processing instructions leave no node, while each reference becomes its own text
// node between the literal runs. `text()` joins only the element's own text children.
TEST(XmlTree, EachReferenceIsATextChildOfItsOwn) {
  auto root = parse_xml("<r>x&lt;y<!-- c --><?pi x?>z&#x41;&#66;&amp;&apos;&quot;&gt;</r>");
  ASSERT_TRUE(root);
  const std::vector<XmlNode> expected = {text_node("x"), text_node("<"), text_node("y"),
                                         text_node("z"), text_node("A"), text_node("B"),
                                         text_node("&"), text_node("'"), text_node("\""),
                                         text_node(">")};
  EXPECT_EQ(root->children, expected);
  EXPECT_EQ(root->text(), "x<yzAB&'\">");
  // Text of child elements is not the element's own.
  EXPECT_EQ(parse_xml("<r>a<b>c</b>d</r>")->text(), "ad");
  // Control characters by reference pass, as the references are taken at their word.
  EXPECT_EQ(parse_xml("<r>&#1;&#x10FFFF;</r>")->text(), "\x01\xF4\x8F\xBF\xBF");
}

// A CDATA section adds no child. Every CR LF pair and every lone CR becomes one LF in text.
TEST(XmlTree, DropsCdataAndNormalisesLineEnds) {
  EXPECT_TRUE(parse_xml("<r><![CDATA[kept? no]]></r>")->children.empty());
  EXPECT_EQ(parse_xml("<r>a\r\nb\rc\n</r>")->text(), "a\nb\nc\n");
  EXPECT_EQ(parse_xml("<r> \n </r>")->text(), " \n ");  // white space only is kept
}

// Literal tab, LF, CR LF and CR in a value each become a single space. The same characters given
// by reference keep their value: "c\r\nd" gives "c d", but "&#9;" stays a tab. Trailing spaces are
// kept.
TEST(XmlTree, NormalisesAttributeValues) {
  auto root = parse_xml("<r v=\"a\tb\nc\r\nd\re&#9;f&#10;g&#13;h  \" w='&lt;\"'/>");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->attr("v"), "a b c d e\tf\ng\rh  ");
  EXPECT_EQ(root->attr("w"), "<\"");
}

// Stray text and even an unknown reference between top-level elements are passed over, and the
// result is the last top-level element that was closed.
TEST(XmlTree, PicksTheLastClosedTopLevelElement) {
  EXPECT_EQ(parse_xml("<a/><b/>")->name, "b");
  EXPECT_EQ(parse_xml("<a></a>text<b><c/></b>&unknown;<d>")->name, "b");
  EXPECT_EQ(parse_xml("\xEF\xBB\xBF<?xml version='1.0'?><!DOCTYPE r><r/>")->name, "r");
  // `<b>` is still open when the input ends, so it is dropped and the earlier `<a/>` is the root.
  EXPECT_EQ(parse_xml("<a/><b><c></c>")->name, "a");  // open elements are dropped at the end
  // Only `<b>` closes here, and it sits inside `<a>`, so no top-level element is ever closed.
  EXPECT_EQ(parse_error("<a><b></b>"), "document has no root element");
}

// Inside the internal subset, a `]>` or `>` within quoted entity values, and a quote inside a
// comment, do not end the DOCTYPE.
TEST(XmlTree, SkipsTheInternalSubset) {
  const std::string_view part =
      "<!DOCTYPE r [<!ENTITY x \"]>\"> <!-- ' [ --> <!ENTITY y '>'>]><r>&amp;</r>";
  EXPECT_EQ(parse_xml(part)->text(), "&");
  // Entities declared inside are never expanded, so the nested expansion attack fails.
  std::string lol = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  // Builds nine entity declarations; each refers ten times to the one before it. The body then
  // uses only the last one.
  for (int i = 1; i <= 9; ++i) {
    lol += "<!ENTITY lol" + std::to_string(i) + " \"";
    const std::string previous = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
    for (int k = 0; k < 10; ++k) lol += "&" + previous + ";";
    lol += "\">\n";
  }
  lol += "]>\n<lolz>&lol9;</lolz>";
  // Declared entities are not looked up, so `&lol9;` is rejected as unknown and the parse fails
  // early.
  EXPECT_EQ(parse_error(lol), "unknown entity reference: &lol9;");
}

// Each fault is tied to its exact message. Position numbers are byte offsets in the part: in `<r
// a="1" a="2"/>` the first key sits at 3 and the second at 9.
TEST(XmlTree, ReportsFaults) {
  const struct {
    std::string_view part;
    std::string_view message;
  } cases[] = {
      {"", "document has no root element"},
      {"<?xml version=\"1.0\"?><!-- only -->", "document has no root element"},
      {"<a>", "document has no root element"},
      {"text &amp; more", "document has no root element"},
      {"<r>&nbsp;</r>", "unknown entity reference: &nbsp;"},
      {"<r>&\xFF;</r>", "unknown entity reference: &\xEF\xBF\xBD;"},
      {"<r>&#X41;</r>", "invalid character reference: `X41` is not a valid codepoint"},
      {"<r>&#+65;</r>", "invalid character reference: unexpected number sign"},
      {"<r>&#x-41;</r>", "invalid character reference: unexpected number sign"},
      {"<r>&#0;</r>", "invalid character reference: 0x0 character is not permitted in XML"},
      {"<r>&#xD800;</r>", "invalid character reference: `xD800` is not a valid codepoint"},
      {"<r>&#x110000;</r>", "invalid character reference: `x110000` is not a valid codepoint"},
      {"<r>&#;</r>", "invalid character reference: `` is not a valid codepoint"},
      {"<r>&#99999999999999999999999;</r>",
       "invalid character reference: `99999999999999999999999` is not a valid codepoint"},
      {"<r>a & b</r>",
       "syntax error: entity or character reference not closed: `;` not found before end of "
       "input"},
      {"<r>\xC3(</r>",
       "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"<r a=\"1\" a=\"2\"/>",
       "position 9: duplicated attribute, previous declaration at position 3"},
      {"<r a=1/>", "position 5: attribute value must be enclosed in `\"` or `'`"},
      {"<r a/>", "position 4: attribute key must be directly followed by `=` or space"},
      {"<r a= />", "position 6: `=` must be followed by an attribute value"},
      {"<r a='&bad;'/>", "at 6..11: unrecognized entity `bad`"},
      {"<r a='x&y'/>", "Error while escaping character at range 7..9: Cannot find ';' after '&'"},
      {"<r a='&#0;'/>", "invalid character reference: 0x0 character is not permitted in XML"},
      {"<r a='\xFF'/>",
       "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"<a></b>", "ill-formed document: expected `</a>`, but `</b>` was found"},
      {"<a/></a>", "ill-formed document: close tag `</a>` does not match any open tag"},
      {"<a", "syntax error: tag not closed: `>` not found before end of input"},
      {"<a b='>'", "syntax error: tag not closed: `>` not found before end of input"},
      {"<", "syntax error: tag not closed: `>` not found before end of input"},
      {"<r><!-- x", "syntax error: comment not closed: `-->` not found before end of input"},
      {"<r><![CDATA[x", "syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<r><?pi", "syntax error: processing instruction not closed: `?>` not found before end "
                  "of input"},
      {"<?xml version='1.0'", "syntax error: XML declaration not closed: `?>` not found before "
                              "end of input"},
      {"<?xml encoding='utf-8'?><r/>",
       "ill-formed document: an XML declaration does not contain `version` attribute"},
      {"<?xml version='2.0'?><r/>",
       "ill-formed document: unknown XML version: either 1.0 or 1.1 is expected"},
      {"<!DOCTYPE r [ <!ENTITY x '>' ><r/>",
       "syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<!DOCTYPE><r/>",
       "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document "
       "type"},
      {"<!ELEMENT r ANY><r/>", "syntax error: unknown or missed symbol in markup"},
      {"< r/>", "syntax error: unknown or missed symbol in markup"},
      // A fault after the root still fails the whole part.
      {"<r/><x></y>", "ill-formed document: expected `</x>`, but `</y>` was found"},
  };
  // The part is streamed into the failure output, so a failing row shows which input it was.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.part), c.message) << c.part;
}

// Depth 256 parses and 257 fails. A self-closed leaf inside the 256 levels adds no level.
TEST(XmlTree, LimitsNesting) {
  EXPECT_TRUE(parse_xml(nested(256)));
  EXPECT_TRUE(parse_xml(nested(256, "<leaf/>")));  // empty tags never open a level
  EXPECT_EQ(parse_error(nested(257)), "element nesting deeper than 256 levels");
}

// Only a declaration named exactly "xml" is checked for `version`; "xml-stylesheet" is a
// processing instruction and passes.
TEST(XmlTree, ProcessingInstructionsNamedLikeTheDeclarationAreNotChecked) {
  EXPECT_TRUE(parse_xml("<?xml-stylesheet href='a'?><r/>"));
}

// Returns the names of the elements streamed from the cursor found by path, ending at the first
// error. Errors appear as "error: " followed by the message and the missing step. Where a step is
// missing, the expected strings show only the step name after the prefix.
std::vector<std::string> body_names(std::string_view part,
                                    std::vector<std::string_view> path = {"body"}) {
  std::vector<std::string> names;
  auto cursor = find_xml_path(part, path);
  if (!cursor) {
    return {"error: " + cursor.error().message + std::string(cursor.error().missing_step)};
  }
  // Each call yields an error, an empty value meaning the body is done, or the next child element.
  while (true) {
    auto next = parse_xml_body(*cursor);
    if (!next) {
      names.push_back("error: " + next.error().message);
      break;
    }
    if (!*next) break;
    names.push_back((*next)->name);
  }
  // Finished stays finished.
  auto again = parse_xml_body(*cursor);
  // After finishing or failing, another call must report done again, not an error or a new
  // element.
  EXPECT_TRUE(again && !*again);
  return names;
}

// Only direct children are named: `<x/>` inside `tbl` is not. Text and references between children
// are skipped. Nothing after the closing body tag is read, so `</mismatch>` never raises an error.
TEST(XmlBody, StreamsTheChildrenOfTheFoundElement) {
  using V = std::vector<std::string>;
  EXPECT_EQ(body_names("<d><w:body>text<w:p/><w:tbl><x/></w:tbl>&amp;<w:p>a</w:p></w:body>"
                       "<after></mismatch></d>"),
            (V{"p", "tbl", "p"}));
  // A self-closed body has no children, and the sibling `<p/>` after it is not streamed.
  EXPECT_EQ(body_names("<d><body/><p/></d>"), V{});
  EXPECT_EQ(body_names("<d><body><p>cut"),
            V{"error: document ended inside the body: an element is unclosed"});
  EXPECT_EQ(body_names("<d><body><p>&nbsp;</p><q/></body></d>"),
            V{"error: unknown entity reference: &nbsp;"});
  // A fault met while searching for the body is returned by `find_xml_path` itself.
  EXPECT_EQ(body_names("<d><x></d><body/>"),
            V{"error: ill-formed document: expected `</x>`, but `</d>` was found"});
}

// The first `<text/>` comes before `body`, so it does not match the second step. The search takes
// the `text` nested two levels inside the body.
TEST(XmlBody, FollowsThePathInDocumentOrder) {
  using V = std::vector<std::string>;
  // Steps match at any depth after the previous one; an empty tag at any step finishes.
  EXPECT_EQ(body_names("<d><text/><body><x><text><p/></text></x></body></d>", {"body", "text"}),
            V{"p"});
  // An empty body tag finishes the path at once, even though a `text` element follows later.
  EXPECT_EQ(body_names("<d><body/><text><p/></text></d>", {"body", "text"}), V{});
  EXPECT_EQ(body_names("<d><body><p/></body></d>", {"body", "text"}), V{"error: text"});
  EXPECT_EQ(body_names("<d/>"), V{"error: body"});
  EXPECT_EQ(body_names("<d><body a='1' a='2'>"),
            V{"error: position 15: duplicated attribute, previous declaration at position 9"});
  // With no steps, the cursor starts at the beginning of the part and is not finished.
  auto cursor = find_xml_path("<r/>", {});
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->reader.position(), 0u);
  EXPECT_FALSE(cursor->finished);
}

// The body sits at depth three, but its children start again from level one, so 256 nested levels
// below it are allowed and 257 are not.
TEST(XmlBody, CountsLevelsFromTheCursorsChildren) {
  const std::string deep = "<d><e><body>" + nested(256) + "</body></e></d>";
  auto cursor = find_xml_path(deep, {"body"});
  ASSERT_TRUE(cursor);
  EXPECT_TRUE(parse_xml_body(*cursor));
  const std::string deeper = "<d><e><body>" + nested(257) + "</body></e></d>";
  EXPECT_EQ(body_names(deeper), std::vector<std::string>{
                                    "error: element nesting deeper than 256 levels"});
}

// The returned value is a byte offset of the tag's `<`: the 21-byte declaration plus one newline
// puts `<o:body/>` at 22.
TEST(XmlFind, GivesTheOffsetOfTheTag) {
  const std::string decl = "<?xml version=\"1.0\"?>";
  ASSERT_EQ(decl.size(), 21u);
  EXPECT_EQ(*find_xml_element(decl + "\n<o:body/>", "body"), 22u);
  // The offset counts from after the three-byte mark, so `<body>` follows the 3-byte `<a>` at 3.
  EXPECT_EQ(*find_xml_element("\xEF\xBB\xBF<a><body>", "body"), 3u);  // after the mark
  // `<body>` inside a quoted attribute value is not a tag, so nothing is found.
  EXPECT_EQ(*find_xml_element("<a b='<body>'><c/></a>", "body"), std::nullopt);
  // The search skips attribute checks, so the duplicate key before the target raises no fault.
  EXPECT_EQ(*find_xml_element("<a b='1' b='2'><body>", "body"), 15u);  // attributes unread
  EXPECT_EQ(find_xml_element("<a></b><body>", "body").error().message,
            "ill-formed document: expected `</a>`, but `</b>` was found");
}

// Runs f on a thread with a small stack, as a caller's worker thread may have.
void on_small_stack(const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // The function is passed through pthread's `void*` argument. It stays alive because the thread
  // is joined before `on_small_stack` returns.
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// 200000 open tags on a 256 KiB stack. Each scan below must end without stack use that grows with
// the depth, whether it fails or finds nothing.
TEST(XmlScans, DeepInputNeedsNoStack) {
  std::string deep = "<body>";
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  on_small_stack([&] {
    EXPECT_EQ(parse_error(deep), "element nesting deeper than 256 levels");
    EXPECT_EQ(body_names(deep), std::vector<std::string>{
                                    "error: element nesting deeper than 256 levels"});
    // The deep input never closes, yet the search ends with "not found" rather than an error.
    EXPECT_EQ(*find_xml_element(deep, "b"), std::nullopt);
    EXPECT_EQ(find_xml_path(deep, std::vector<std::string_view>{"b"}).error().missing_step, "b");
    EXPECT_EQ(parse_error(nested(200000)), "element nesting deeper than 256 levels");
  });
}

// Covers two text lengths: one that brings the charge to exactly the limit, where the whole budget
// is spent, and one byte more, which must fail as over budget.
TEST(XmlBudget, ChargesTheTreeAndRefusesPastTheLimit) {
  // A part of one element holding one text: its name (1 byte), the text, and the room of one
  // child. With an input size of 0 the limit is 64 MiB.
  const std::uint64_t limit = Budget(0).limit(BudgetItem::XmlTree);
  // One byte for the name "a", plus room for one child node in the root's list.
  const std::uint64_t fixed = 1 + sizeof(XmlNode);
  for (const std::uint64_t text : {limit - fixed, limit - fixed + 1}) {
    const std::string part = "<a>" + std::string(text, 'x') + "</a>";
    Budget budget(0);
    const auto root = parse_xml(part, budget);
    if (text + fixed <= limit) {
      ASSERT_TRUE(root);
      EXPECT_EQ(budget.spent(BudgetItem::XmlTree), limit);
    } else {
      ASSERT_FALSE(root);
      EXPECT_EQ(root.error().kind, XmlError::Kind::OverBudget);
      // The overrun names the tree item and its limit.
      EXPECT_EQ(root.error().overrun, (BudgetOverrun{BudgetItem::XmlTree, limit, 0}));
      // The XML fault maps to the package-level over-budget kind.
      EXPECT_EQ(from_xml_error(root.error()).kind, PackageError::Kind::OverBudget);
    }
  }
}

// The loop stops at the first power of two n where growing from n to 2n slots, with 3n slots held
// at once plus n + 1 name bytes, would pass the limit.
TEST(XmlBudget, AListThatGrowsNeedsItsOldRoomAndItsNewAtOnce) {
  // One element of n empty children "b": its list doubles when full, and while it grows the
  // old room is held beside the new. The smallest power of two whose growth past it would
  // not fit that way: n of them fit, n + 1 do not, though the tree the n + 1 make would.
  const std::uint64_t limit = Budget(0).limit(BudgetItem::XmlTree);
  std::uint64_t n = 1;
  while (3 * n * sizeof(XmlNode) + n + 1 <= limit) n *= 2;
  // The finished tree of n + 1 children fits: 2n slots and n + 2 name bytes. So only the growth
  // peak makes the parse fail.
  ASSERT_LE(2 * n * sizeof(XmlNode) + n + 2, limit);
  for (const std::uint64_t children : {n, n + 1}) {
    std::string part = "<a>";
    // Each `<b/>` adds one child and one name byte.
    for (std::uint64_t i = 0; i < children; ++i) part += "<b/>";
    part += "</a>";
    Budget budget(0);
    const auto root = parse_xml(part, budget);
    if (children == n) {
      ASSERT_TRUE(root);
      EXPECT_EQ(root->children.size(), n);
    } else {
      ASSERT_FALSE(root);
      EXPECT_EQ(root.error().kind, XmlError::Kind::OverBudget);
    }
  }
}

// Together the two texts pass the limit by 2 bytes. The budget still ends ok, because each
// streamed element is charged as a tree of its own.
TEST(XmlBudget, ChargesEachBodyElementOnItsOwn) {
  // Two body elements, each a little over half the limit: each fits, as a tree of its own.
  const std::uint64_t half = Budget(0).limit(BudgetItem::XmlTree) / 2 + 1;
  const std::string element = "<p>" + std::string(half, 'x') + "</p>";
  const std::string part = "<body>" + element + element + "</body>";
  Budget budget(0);
  auto cursor = find_xml_path(part, {"body"});
  ASSERT_TRUE(cursor);
  for (int i = 0; i < 2; ++i) {
    const auto next = parse_xml_body(*cursor, budget);
    ASSERT_TRUE(next && *next) << i;
  }
  EXPECT_TRUE(budget.ok());
}

}  // namespace
}  // namespace vel::package
