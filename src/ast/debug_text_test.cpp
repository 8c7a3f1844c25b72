/*
 * Pins the debug text byte for byte: a block list, one case for each block and inline variant, the
 * nested Table record, string quoting with its Unicode escapes, and double formatting. Each case
 * compares a whole string, so any change in spacing, field order or escaping fails here.
 */
#include "ast/debug_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ast/test_support.hpp"

namespace vel::ast {
namespace {

using test_support::strs;

// Shows the grammar the other cases rely on: a list is bracketed and joined with ", ", a variant
// with payload prints as Name(args), one without (Space) as its bare name, and a record as Name {
// field: value, ... }.
TEST(DebugText, BlockListExample) {
  const Blocks blocks = {
      Header{1, Attr{"intro", {}, {}}, strs("Intro")},
      Para{Inlines{Str{"Hello"}, Space{}, Emph{strs("world")}}},
      BulletList{{{Plain{strs("x")}}}},
  };
  // Adjacent raw literals join into one string; the first ends with ", " because the list goes on
  // in the second.
  EXPECT_EQ(debug_text(blocks),
            R"([Header(1, Attr { identifier: "intro", classes: [], attributes: [] }, [Str("Intro")]), )"
            R"(Para([Str("Hello"), Space, Emph([Str("world")])]), BulletList([[Plain([Str("x")])]])])");
  // An empty list still prints its brackets.
  EXPECT_EQ(debug_text(Blocks{}), "[]");
}

TEST(DebugText, SingleValues) {
  // Its fields are, in the order the expected text prints them, the id, prefix, suffix, mode, note
  // number and hash.
  const Citation cit{"k", {}, {}, CitationMode::NormalCitation, 1, 0};
  // The two Figure cases differ only in the caption: a default Caption prints short: None, one
  // given an empty inline list prints Some([]), so a missing short caption and an empty one stay
  // apart. Header -2 shows the level printed as the signed number it is.
  const struct {
    Block block;
    std::string_view text;
  } blocks[] = {
      {OrderedList{ListAttributes{1, ListNumberStyle::Decimal, ListNumberDelim::Period},
                   {{Plain{strs("a")}}}},
       R"(OrderedList(ListAttributes { start: 1, style: Decimal, delim: Period }, [[Plain([Str("a")])]]))"},
      {DefinitionList{{DefinitionItem{strs("t"), {{Para{strs("d")}}}}}},
       R"(DefinitionList([([Str("t")], [[Para([Str("d")])]])]))"},
      {Figure{Attr{"f", {}, {}}, Caption{}, {}},
       R"(Figure(Attr { identifier: "f", classes: [], attributes: [] }, Caption { short: None, blocks: [] }, []))"},
      {Figure{Attr{}, Caption{Inlines{}, {}}, {}},
       R"(Figure(Attr { identifier: "", classes: [], attributes: [] }, Caption { short: Some([]), blocks: [] }, []))"},
      {RawBlock{Format{"html"}, "<hr>"}, R"(RawBlock(Format("html"), "<hr>"))"},
      {CodeBlock{Attr{}, "x"}, R"(CodeBlock(Attr { identifier: "", classes: [], attributes: [] }, "x"))"},
      {Header{-2, Attr{}, {}}, R"(Header(-2, Attr { identifier: "", classes: [], attributes: [] }, []))"},
      {HorizontalRule{}, "HorizontalRule"},
      {LineBlock{{strs("a")}}, R"(LineBlock([[Str("a")]]))"},
      {BlockQuote{{HorizontalRule{}}}, "BlockQuote([HorizontalRule])"},
      {Div{Attr{}, {}}, R"(Div(Attr { identifier: "", classes: [], attributes: [] }, []))"},
  };
  for (const auto& c : blocks) EXPECT_EQ(debug_text(c.block), c.text);

  // Link attributes print as a list of (key, value) tuples; the last Cite holds a negative note
  // number and the largest 64-bit hash, written out in full decimal.
  const struct {
    Inline node;
    std::string_view text;
  } inlines[] = {
      {Link{Attr{"a", {}, {{"k", "v"}}}, strs("x"), Target{"u", "t"}},
       R"(Link(Attr { identifier: "a", classes: [], attributes: [("k", "v")] }, [Str("x")], Target { url: "u", title: "t" }))"},
      {RawInline{Format{"html"}, "b"}, R"(RawInline(Format("html"), "b"))"},
      {Cite{std::vector<Citation>{cit}, strs("k")},
       R"(Cite([Citation { citation_id: "k", citation_prefix: [], citation_suffix: [], citation_mode: NormalCitation, citation_note_num: 1, citation_hash: 0 }], [Str("k")]))"},
      {Quoted{QuoteType::DoubleQuote, strs("q")}, R"(Quoted(DoubleQuote, [Str("q")]))"},
      {Math{MathType::InlineMath, "x"}, R"(Math(InlineMath, "x"))"},
      {Code{Attr{}, "c"}, R"(Code(Attr { identifier: "", classes: [], attributes: [] }, "c"))"},
      {Note{{}}, "Note([])"},
      {Span{Attr{}, {}}, R"(Span(Attr { identifier: "", classes: [], attributes: [] }, []))"},
      {SmallCaps{Inlines{SoftBreak{}, LineBreak{}}}, "SmallCaps([SoftBreak, LineBreak])"},
      {Image{Attr{}, {}, Target{}},
       R"(Image(Attr { identifier: "", classes: [], attributes: [] }, [], Target { url: "", title: "" }))"},
      {Cite{std::vector<Citation>{Citation{"", {}, {}, CitationMode::AuthorInText, -1,
                                           std::numeric_limits<std::int64_t>::max()}},
            {}},
       R"(Cite([Citation { citation_id: "", citation_prefix: [], citation_suffix: [], citation_mode: AuthorInText, citation_note_num: -1, citation_hash: 9223372036854775807 }], []))"},
  };
  for (const auto& c : inlines) EXPECT_EQ(debug_text(c.node), c.text);
}

// A set ColWidth prints as ColWidth(0.5), a default one as ColWidthDefault; the caption, head and
// foot left unset print as records with empty lists.
TEST(DebugText, Table) {
  Table t;
  t.colspecs = {ColSpec{Alignment::AlignDefault, ColWidth{0.5}},
                ColSpec{Alignment::AlignRight, ColWidth{}}};
  t.head.rows = {Row{Attr{}, {Cell{Attr{"c", {}, {}}, Alignment::AlignLeft, 1, 1, {}}}}};
  t.bodies = {TableBody{Attr{"b", {}, {}}, 0, {}, {}}};
  // The text of an empty Attr, reused for every attr left at its default.
  const std::string a = R"(Attr { identifier: "", classes: [], attributes: [] })";
  // The Table travels boxed inside the Block variant, and its record is printed inside Table(...).
  EXPECT_EQ(debug_text(Block{Box<Table>(t)}),
            "Table(Table { attr: " + a + ", caption: Caption { short: None, blocks: [] }, " +
                "colspecs: [ColSpec { alignment: AlignDefault, width: ColWidth(0.5) }, "
                "ColSpec { alignment: AlignRight, width: ColWidthDefault }], "
                "head: TableHead { attr: " + a + ", rows: [Row { attr: " + a +
                R"(, cells: [Cell { attr: Attr { identifier: "c", classes: [], attributes: [] }, )" +
                "alignment: AlignLeft, row_span: 1, col_span: 1, blocks: [] }] }] }, " +
                R"(bodies: [TableBody { attr: Attr { identifier: "b", classes: [], attributes: [] }, )" +
                "row_head_columns: 0, head: [], body: [] }], foot: TableFoot { attr: " + a +
                ", rows: [] } })");
}

TEST(DebugText, Quoting) {
  const struct {
    std::string_view text;
    std::string_view quoted;
  } cases[] = {
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
      {"it's", R"("it's")"},
      {std::string_view("\0\t\r\\", 4), R"("\0\t\r\\")"},
      {"e\xcc\x81", R"("e\u{301}")"},             // combining acute: Grapheme_Extend
      {"\xc3\xa9", "\"\xc3\xa9\""},              // precomposed é stays
      {"\xc2\xa0\xc2\xad", R"("\u{a0}\u{ad}")"},  // no-break space, soft hyphen
      {"\xe2\x80\x8b\xe2\x80\xa8\xef\xbb\xbf", R"("\u{200b}\u{2028}\u{feff}")"},
      {"\xe3\x80\x80", R"("\u{3000}")"},          // ideographic space
      {"\xe2\x80\x8c\xef\xb8\x8f", R"("\u{200c}\u{fe0f}")"},
      {"\x07\x7f", R"("\u{7}\u{7f}")"},
      {"\xf0\x9f\x98\x80 ~", "\"\xf0\x9f\x98\x80 ~\""},
      {"\xf3\xb0\x80\x80", R"("\u{f0000}")"},     // private use
      {"\xcd\xb8", R"("\u{378}")"},               // unassigned
  };
  // The NUL case is built with an explicit length of 4, since a view made from a bare pointer
  // would stop at the NUL; each case quotes into a fresh string.
  for (const auto& c : cases) {
    std::string out;
    debug_quote(c.text, out);
    EXPECT_EQ(out, c.quoted) << c.quoted;
  }
}

// Whole numbers gain ".0" and negative zero keeps its sign. The cases put the switch to exponent
// form between 1e-4 and 1e-5 and between 1e15 and 1e16; exponents carry no "+" and no padding, and
// digits are as few as the value needs (0.5 one, 0.1 + 0.2 seventeen).
TEST(DebugText, Doubles) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {0.5, "0.5"},
      {1, "1.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {12.25, "12.25"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {-3.0, "-3.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_debug_double(c.value, out);
    EXPECT_EQ(out, c.text) << c.text;
  }
}

}  // namespace
}  // namespace vel::ast
