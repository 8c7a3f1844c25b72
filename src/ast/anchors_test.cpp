/*
 * Checks the identifier and anchor-name helpers against small documents read from pandoc JSON. It
 * covers which identifiers DocumentIds collects and in what order, which of them internal links
 * name (percent-encoded fragments and a refused budget included), the ViewSet table underneath,
 * and how AnchorNames and the XML helpers choose names. Each test builds its own tree and budget
 * and shares nothing with the others. Each tree must outlive the DocumentIds made from it, since
 * DocumentIds holds views into it.
 */
#include "ast/anchors.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "ast/json_read.hpp"

namespace vel::ast {
namespace {

// Wraps a block list in a whole document with empty metadata and reads it. A parse failure fails
// the test and yields an empty document, so the later checks fail rather than crash.
Pandoc tree(std::string_view blocks_json) {
  std::string json = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":)";
  json += blocks_json;
  json += "}";
  auto result = tree_from_json(json);
  EXPECT_TRUE(result) << json;
  return result ? std::move(*result) : Pandoc{};
}

TEST(DocumentIds, CollectsEveryAttributeInOrderAndTheIdsLinksName) {
  // A header, a link's own id inside a note, a span, a table's row group, row and cell, and
  // a division; links to "s", "row", "nowhere" and an external page.
  const Pandoc doc = tree(R"([
    {"t":"Header","c":[1,["h",[],[]],[{"t":"Str","c":"H"}]]},
    {"t":"Para","c":[
      {"t":"Link","c":[["",[],[]],[{"t":"Str","c":"1"}],["#s",""]]},
      {"t":"Link","c":[["",[],[]],[{"t":"Str","c":"2"}],["#row",""]]},
      {"t":"Link","c":[["",[],[]],[{"t":"Str","c":"3"}],["#nowhere",""]]},
      {"t":"Link","c":[["",[],[]],[{"t":"Str","c":"4"}],["http://x.org/#h",""]]},
      {"t":"Note","c":[{"t":"Para","c":[
        {"t":"Link","c":[["own",[],[]],[{"t":"Str","c":"5"}],["#",""]]}]}]},
      {"t":"Span","c":[["s",[],[]],[{"t":"Str","c":"S"}]]}]},
    {"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignDefault"},{"t":"ColWidthDefault"}]],
      [["head",[],[]],[]],
      [[["body",[],[]],0,[],[[["row",[],[]],[[["cell",[],[]],{"t":"AlignDefault"},1,1,
        [{"t":"Plain","c":[{"t":"Str","c":"C"}]}]]]]]]],
      [["",[],[]],[]]]},
    {"t":"Div","c":[["h",[],[]],[]]},
    {"t":"Div","c":[["d",[],[]],[]]}])");
  Budget budget(1000);
  const DocumentIds ids(doc.blocks, budget);
  // "h" is held by both the header and the last-but-one division but is listed once, at its first
  // place. The note's link holds "own" and comes before the paragraph's span. The table's own
  // attributes and its foot's have empty identifiers, which add nothing.
  EXPECT_EQ(ids.held(), (std::vector<std::string_view>{"h", "own", "s", "head", "body", "row",
                                                       "cell", "d"}));
  // Of the five link targets only "#s" and "#row" count: "#" alone names nothing, "nowhere" is
  // held by no element, and the external page's fragment is no internal link.
  EXPECT_TRUE(ids.linked("s"));
  EXPECT_TRUE(ids.linked("row"));
  EXPECT_FALSE(ids.linked("nowhere"));  // no element holds it
  EXPECT_FALSE(ids.linked("h"));        // only an external page's fragment names it
  // A held identifier that no link names is not linked, though holds still finds it.
  EXPECT_FALSE(ids.linked("d"));
  EXPECT_TRUE(ids.holds("d"));
}

TEST(DocumentIds, CollectsFromEveryKindOfHolderInDocumentOrder) {
  // Identifiers in every node kind that holds one, behind runs of words and inside every
  // kind of container, numbered in reading order; links to two of them from deep inside.
  const Pandoc doc = tree(R"([
    {"t":"Para","c":[{"t":"Str","c":"w"},{"t":"Space"},{"t":"Str","c":"w"},{"t":"SoftBreak"},
      {"t":"Code","c":[["i01",[],[]],"x"]},{"t":"Math","c":[{"t":"InlineMath"},"x"]},
      {"t":"Emph","c":[{"t":"Str","c":"w"},{"t":"Strong","c":[
        {"t":"Span","c":[["i02",[],[]],[{"t":"Code","c":[["i03",[],[]],"x"]}]]}]}]},
      {"t":"Image","c":[["i04",[],[]],[{"t":"Span","c":[["i05",[],[]],[]]}],["p.png",""]]},
      {"t":"Link","c":[["i06",[],[]],[{"t":"Link","c":[["i07",[],[]],[],["#i16",""]]}],
        ["#i06",""]]},
      {"t":"Quoted","c":[{"t":"DoubleQuote"},[{"t":"Span","c":[["i08",[],[]],[]]}]]},
      {"t":"Cite","c":[[{"citationId":"k",
        "citationPrefix":[{"t":"Span","c":[["i09",[],[]],[]]}],
        "citationSuffix":[{"t":"Span","c":[["i10",[],[]],[]]}],
        "citationMode":{"t":"NormalCitation"},"citationNoteNum":0,"citationHash":0}],
        [{"t":"Span","c":[["i11",[],[]],[]]}]]},
      {"t":"Note","c":[{"t":"BlockQuote","c":[{"t":"Div","c":[["i12",[],[]],[]]}]}]},
      {"t":"Str","c":"w"},{"t":"Span","c":[["i13",[],[]],[]]}]},
    {"t":"LineBlock","c":[[{"t":"Str","c":"w"}],[{"t":"Span","c":[["i14",[],[]],[]]}]]},
    {"t":"BulletList","c":[[{"t":"Plain","c":[]}],[{"t":"CodeBlock","c":[["i15",[],[]],"x"]}]]},
    {"t":"DefinitionList","c":[[[{"t":"Span","c":[["i16",[],[]],[]]}],
      [[{"t":"Header","c":[2,["i17",[],[]],[{"t":"Span","c":[["i18",[],[]],[]]}]]}]]]]},
    {"t":"Figure","c":[["i19",[],[]],[[{"t":"Span","c":[["i20",[],[]],[]]}],
      [{"t":"Para","c":[{"t":"Span","c":[["i21",[],[]],[]]}]}]],
      [{"t":"OrderedList","c":[[1,{"t":"Decimal"},{"t":"Period"}],
        [[{"t":"Para","c":[{"t":"Span","c":[["i22",[],[]],[]]}]}]]]}]]},
    {"t":"Header","c":[1,["",[],[]],[{"t":"Span","c":[["i01",[],[]],[]]}]]}])");
  Budget budget = Budget::unlimited();
  const DocumentIds ids(doc.blocks, budget);
  // The order is reading order: an image's or link's own identifier comes before those in its
  // content, and a citation's prefix and suffix come before the Cite's own content.
  std::vector<std::string> expected;
  // Builds "i01" to "i22", writing each number with two digits as the identifiers spell it.
  for (int i = 1; i <= 22; ++i) expected.push_back((i < 10 ? "i0" : "i") + std::to_string(i));
  // held() gives views, which are copied into strings to compare with the expected list. The
  // second "i01", in the last header's span, is not listed again, and that header's empty
  // identifier adds nothing.
  EXPECT_EQ(std::vector<std::string>(ids.held().begin(), ids.held().end()), expected);
  // The outer link names "i06", its own identifier, and the inner one names "i16", a span further
  // on. "i07" is held, but nothing links to it.
  EXPECT_TRUE(ids.linked("i06"));
  EXPECT_TRUE(ids.linked("i16"));
  EXPECT_FALSE(ids.linked("i07"));
  // An empty identifier is never held or linked, whatever the document holds.
  EXPECT_FALSE(ids.linked(""));
  EXPECT_FALSE(ids.holds(""));
}

TEST(DocumentIds, FindsTheTargetOfAPercentEncodedFragment) {
  // "über" is named encoded; "a%20b" is held as written, so "#a%20b" names it and not "a b".
  const Pandoc doc = tree(R"([
    {"t":"Para","c":[
      {"t":"Link","c":[["",[],[]],[],["#%C3%BCber",""]]},
      {"t":"Link","c":[["",[],[]],[],["#a%20b",""]]}]},
    {"t":"Div","c":[["über",[],[]],[]]},
    {"t":"Div","c":[["a b",[],[]],[]]},
    {"t":"Div","c":[["a%20b",[],[]],[]]},
    {"t":"Div","c":[["c d",[],[]],[]]}])");
  Budget budget = Budget::unlimited();
  const DocumentIds ids(doc.blocks, budget);
  // Each case pairs a link target with the held identifier expected for it, or with nothing. The
  // UTF-8 literal is split after its escapes because a hex escape runs on through every hex digit
  // that follows, and "b" is one.
  const struct {
    std::string_view url;
    std::optional<std::string_view> id;
  } cases[] = {
      {"#%C3%BCber", "\xC3\xBC" "ber"},
      {"#%c3%bcber", "\xC3\xBC" "ber"},
      {"#a%20b", "a%20b"},
      {"#c%20d", "c d"},
      {"#c%2", std::nullopt},
      {"#%", std::nullopt},
      {"x.html#c%20d", std::nullopt},
  };
  // The target as written is tried first, so "#a%20b" resolves to the held "a%20b" and never to "a
  // b". "#c%20d" falls through to the decoded "c d" because "c%20d" is not held. Hex digits may be
  // in either case. A cut-short escape or a bare "%" finds nothing, and so does a fragment on
  // another page.
  for (const auto& c : cases) EXPECT_EQ(ids.link_target(c.url), c.id) << c.url;
  // linked counts only the targets of the document's own links. "c d", found above only by a
  // query, stays unlinked, and so does "a b".
  EXPECT_TRUE(ids.linked("\xC3\xBC" "ber"));
  EXPECT_TRUE(ids.linked("a%20b"));
  EXPECT_FALSE(ids.linked("a b"));
  EXPECT_FALSE(ids.linked("c d"));
}

TEST(DocumentIds, ARefusedBudgetLeavesNothing) {
  const Pandoc doc = tree(R"([{"t":"Div","c":[["d",[],[]],[]]}])");
  Budget budget(0);
  // The budget is charged its whole document-tree limit, so no room is left for the identifier
  // sets. The assertion stops the test if that charge itself fails.
  ASSERT_TRUE(budget.charge(BudgetItem::DocumentTree, budget.limit(BudgetItem::DocumentTree)));
  const DocumentIds ids(doc.blocks, budget);
  // A refusal leaves the result empty rather than partly filled, and it leaves the budget failed.
  EXPECT_TRUE(ids.held().empty());
  EXPECT_FALSE(budget.ok());
}

TEST(ViewSet, HoldsEachTextOnceAsItGrows) {
  std::vector<std::string> texts;
  // All texts are made before any is inserted. The set keeps only views, and growing the vector
  // afterwards could move short strings' characters and leave those views dangling.
  for (int i = 0; i < 1000; ++i) texts.push_back("id-" + std::to_string(i));
  detail::ViewSet set;
  // On an empty set, find gives a view without data, which is also empty.
  EXPECT_TRUE(set.find("id-1").empty());
  for (const std::string& text : texts) EXPECT_TRUE(set.insert(text)) << text;
  // Each repeat is a temporary copy that is only compared. A duplicate is never stored, so no view
  // of the temporary remains. A thousand entries make the table grow many times, since it stays at
  // most half full.
  for (const std::string& text : texts) EXPECT_FALSE(set.insert(std::string(text))) << text;
  EXPECT_EQ(set.size(), texts.size());
  for (const std::string& text : texts) {
    // The view handed back is the one inserted first.
    EXPECT_EQ(set.find(std::string(text)).data(), text.data()) << text;
  }
  // Neither a text past the range nor a prefix of the held ones is found.
  EXPECT_FALSE(set.contains("id-1000"));
  EXPECT_FALSE(set.contains("id"));
  // clear empties the set, after which no earlier text is found.
  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains("id-1"));
}

TEST(InternalLinkId, TakesOnlyAHashAndAName) {
  EXPECT_EQ(internal_link_id("#a"), "a");
  // A bare "#", an empty target and a fragment on another page name nothing.
  EXPECT_EQ(internal_link_id("#"), std::nullopt);
  EXPECT_EQ(internal_link_id(""), std::nullopt);
  EXPECT_EQ(internal_link_id("a.html#a"), std::nullopt);
}

// Names of letters and digits only, compared without case; others become "x" and a number.
bool alnum_only(std::string_view id) {
  // An empty identifier is never usable, so it always gets a made name.
  if (id.empty()) return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
void lower(std::string_view name, std::string& key) {
  // Appends the lowercased name to key, as AnchorRules' fold requires. Under this fold "A" and "a"
  // clash.
  for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
// Keeps only the letters and digits of id, using "x" when there are none, and from the second
// candidate on adds n + 1. For "a.b" this gives "ab", "ab2", "ab3", and so on.
std::string made(std::string_view id, std::size_t n) {
  std::string name;
  for (char c : id) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  if (name.empty()) name = "x";
  // Numbers start at 2, so the second candidate never repeats the first.
  if (n > 0) name += std::to_string(n + 1);
  return name;
}

TEST(AnchorNames, KeepsUsableNamesAndMakesDistinctOnes) {
  const std::vector<std::string_view> ids = {"a.b", "ab", "A", "a", "a!b", "ab2", "x", "?"};
  const AnchorRules rules{alnum_only, lower, made};
  Budget budget = Budget::unlimited();
  // The usable identifiers "ab", "A", "ab2" and "x" keep their names even when they come after an
  // identifier whose candidates would take them. Each other identifier takes its first candidate
  // whose folded key is free: "a.b" skips "ab" and "ab2" for "ab3", and "a!b" then skips those and
  // "ab3" for "ab4".
  const AnchorNames names(ids, rules, budget);
  const struct {
    std::string_view id, name;
  } cases[] = {
      {"a.b", "ab3"},  // "ab" and "ab2" are usable ids, which keep their names
      {"ab", "ab"},  {"A", "A"},
      {"a", "a2"},  // folds as "A" does
      {"a!b", "ab4"}, {"ab2", "ab2"}, {"x", "x"},
      {"?", "x2"},
      {"not-named", "not-named"},
  };
  for (const auto& c : cases) EXPECT_EQ(names.name(c.id), c.name) << c.id;
}

TEST(XmlSafeId, FindsTheCharactersXmlDoesNotKeepAtEveryPlace) {
  // Each character stands at every place of an identifier long enough to be read eight bytes
  // at a time, and in a short one.
  const struct {
    // U+FEFF and U+FFFD share their first bytes with U+FFFE and U+FFFF, so they check that only
    // the full encodings of those two count. A plain space and DEL are kept as they are.
    std::string_view text;
    bool safe;
  } characters[] = {
      {"\x01", false}, {"\x1f", false}, {"\t", false}, {"\n", false}, {"\r", false},
      {"\xef\xbf\xbe", false}, {"\xef\xbf\xbf", false},  // U+FFFE, U+FFFF
      {" ", true},      {"\x7f", true},  {"\xef\xbb\xbf", true},  // U+FEFF
      {"\xef\xbf\xbd", true},  // U+FFFD
      {"\xc3\xbc", true},  // ü
  };
  for (const auto& c : characters) {
    // at takes all length + 1 insertion points, so each character lands at both ends and straddles
    // every eight-byte boundary of the 19-byte identifier.
    for (const std::size_t length : {std::size_t{3}, std::size_t{19}}) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string id(length, 'a');
        id.insert(at, c.text);
        EXPECT_EQ(is_xml_safe_id(id), c.safe) << at << " in " << length;
      }
    }
  }
  // An empty identifier holds nothing unsafe.
  EXPECT_TRUE(is_xml_safe_id(""));
}

TEST(XmlSafeId, MakesNamesWithoutThem) {
  // The literal is split where a hex escape would run on into "b" or "e". Each unsafe character
  // becomes one "_" whatever its length, so the three bytes of U+FFFF give a single "_", while "ü"
  // is kept.
  EXPECT_EQ(xml_safe_id("a\x01" "b c\td\xef\xbf\xbf" "e\xc3\xbc", 0), "a_b_c_d_e\xc3\xbc");
  // The suffix is "-" followed by n itself, so candidate 2 ends in "-2".
  EXPECT_EQ(xml_safe_id("a\x01", 2), "a_-2");
}

TEST(AnchorNames, NamesClashOnlyWhenEqualWithoutAFold) {
  const std::vector<std::string_view> ids = {"a.b", "ab", "A", "a", "a!b", "ab2", "?", "x"};
  const AnchorRules rules{alnum_only, nullptr, made};
  Budget budget = Budget::unlimited();
  // Without a fold, "a" no longer clashes with "A" and keeps its own name.
  const AnchorNames names(ids, rules, budget);
  const struct {
    std::string_view id, name;
  } cases[] = {
      {"a.b", "ab3"}, {"ab", "ab"}, {"A", "A"}, {"a", "a"}, {"a!b", "ab4"}, {"ab2", "ab2"},
      {"?", "x2"},  // "x" is a usable identifier further on, which keeps its name
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(names.name(c.id), c.name) << c.id;
}

}  // namespace
}  // namespace vel::ast
