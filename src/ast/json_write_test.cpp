/*
 * Checks the JSON writer against literal expected texts: whole documents, metadata, every block
 * and inline variant, tables, double formatting and string escaping. block_json and inline_json
 * wrap one node in a document built by document_from_blocks and cut the fixed frame away, so each
 * case compares only the node's own JSON. Table-driven tests loop over cases with EXPECT_EQ, and
 * the double and escape tests call append_json_double and append_json_string directly on fresh
 * strings.
 */
#include "ast/json_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ast/helpers.hpp"
#include "ast/test_support.hpp"

namespace vel::ast {
namespace {

using test_support::strs;

std::string block_json(Block b) {
  const std::string doc = tree_to_json(document_from_blocks(Blocks{std::move(b)}));
  // Cut the frame {"pandoc-api-version":[1,23,1],"meta":{},"blocks":[ ... ]}.
  const std::string_view prefix = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[)";
  EXPECT_EQ(doc.substr(0, prefix.size()), prefix);
  // The frame ends in "]}", two characters, hence size minus prefix minus 2. The prefix check is
  // an EXPECT, so a mismatch is reported but the cut still happens.
  return doc.substr(prefix.size(), doc.size() - prefix.size() - 2);
}

// An inline is tested inside a one-element Plain, so its result carries the Plain wrapper that
// InlineVariants adds back to each expectation.
std::string inline_json(Inline i) { return block_json(Plain{Inlines{std::move(i)}}); }

TEST(JsonWrite, WholeDocumentExample) {
  Pandoc doc = document_from_blocks(
      {Para{Inlines{Str{"A"}, Space{}, Emph{strs("b")}}},
       CodeBlock{Attr{"c1", {"py"}, {}}, "x = 1"}});
  // Metadata is added after the document is built; the expected text shows the Str inlines under
  // MetaInlines.
  doc.meta.insert_or_assign("title", MetaInlines{strs("Hi")});
  EXPECT_EQ(tree_to_json(doc),
            R"({"pandoc-api-version":[1,23,1],"meta":{"title":{"t":"MetaInlines","c":[{"t":"Str","c":"Hi"}]}},"blocks":[{"t":"Para","c":[{"t":"Str","c":"A"},{"t":"Space"},{"t":"Emph","c":[{"t":"Str","c":"b"}]}]},{"t":"CodeBlock","c":[["c1",["py"],[]],"x = 1"]}]})");
}

TEST(JsonWrite, RootAndMetadata) {
  EXPECT_EQ(tree_to_json(empty_document()),
            R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})");
  Pandoc doc = empty_document();
  // The version vector is written exactly as stored, whether it holds two numbers or, next, none.
  doc.api_version = {1, 22};
  EXPECT_EQ(tree_to_json(doc), R"({"pandoc-api-version":[1,22],"meta":{},"blocks":[]})");
  doc.api_version = {};
  // Keys are inserted out of order, yet the expected output lists B, a, b, m, z, byte order with
  // uppercase first, not insertion order.
  doc.meta.insert_or_assign("b", MetaBool{true});
  doc.meta.insert_or_assign("B", MetaString{"s"});
  doc.meta.insert_or_assign("a", MetaList{{MetaBool{false}}});
  doc.meta.insert_or_assign("m", MetaMap{});
  doc.meta.insert_or_assign("z", MetaBlocks{{HorizontalRule{}}});
  EXPECT_EQ(tree_to_json(doc),
            R"({"pandoc-api-version":[],"meta":{"B":{"t":"MetaString","c":"s"},)"
            R"("a":{"t":"MetaList","c":[{"t":"MetaBool","c":false}]},"b":{"t":"MetaBool","c":true},)"
            R"("m":{"t":"MetaMap","c":{}},"z":{"t":"MetaBlocks","c":[{"t":"HorizontalRule"}]}},"blocks":[]})");
  // Appending keeps what the buffer held.
  std::string out = "x";
  tree_to_json(empty_document(), out);
  EXPECT_EQ(out.substr(0, 3), "x{\"");
}

// Each block is written alone. Cases include empty containers, whose c member is [] rather than
// missing, a negative header level, duplicate attribute keys kept in order, and a Figure with no
// short caption (null) next to one with an empty short caption ([]).
TEST(JsonWrite, Variants) {
  const struct {
    Block block;
    std::string_view json;
  } cases[] = {
      {HorizontalRule{}, R"({"t":"HorizontalRule"})"},
      {Plain{Inlines{Space{}, SoftBreak{}, LineBreak{}, Str{""}}},
       R"({"t":"Plain","c":[{"t":"Space"},{"t":"SoftBreak"},{"t":"LineBreak"},{"t":"Str","c":""}]})"},
      {Plain{Inlines{Link{Attr{"k", {}, {}}, strs("x"), Target{"u", ""}}}},
       R"({"t":"Plain","c":[{"t":"Link","c":[["k",[],[]],[{"t":"Str","c":"x"}],["u",""]]}]})"},
      {OrderedList{ListAttributes{3, ListNumberStyle::LowerRoman, ListNumberDelim::OneParen},
                   {{Plain{strs("a")}}, {}}},
       R"({"t":"OrderedList","c":[[3,{"t":"LowerRoman"},{"t":"OneParen"}],[[{"t":"Plain","c":[{"t":"Str","c":"a"}]}],[]]]})"},
      {Header{-1, Attr{"", {"a", "b"}, {{"k", "1"}, {"k", "2"}}}, {}},
       R"({"t":"Header","c":[-1,["",["a","b"],[["k","1"],["k","2"]]],[]]})"},
      {RawBlock{Format{"html"}, "<b>"}, R"({"t":"RawBlock","c":["html","<b>"]})"},
      {LineBlock{{strs("a"), {}}}, R"({"t":"LineBlock","c":[[{"t":"Str","c":"a"}],[]]})"},
      {BlockQuote{}, R"({"t":"BlockQuote","c":[]})"},
      {BulletList{{{}}}, R"({"t":"BulletList","c":[[]]})"},
      {DefinitionList{{DefinitionItem{strs("t"), {{Para{strs("d")}}}}}},
       R"({"t":"DefinitionList","c":[[[{"t":"Str","c":"t"}],[[{"t":"Para","c":[{"t":"Str","c":"d"}]}]]]]})"},
      {Figure{Attr{}, Caption{std::nullopt, {}}, {}},
       R"({"t":"Figure","c":[["",[],[]],[null,[]],[]]})"},
      {Figure{Attr{}, Caption{Inlines{}, {}}, {}},
       R"({"t":"Figure","c":[["",[],[]],[[],[]],[]]})"},
      {Div{Attr{"d", {}, {}}, {HorizontalRule{}}},
       R"({"t":"Div","c":[["d",[],[]],[{"t":"HorizontalRule"}]]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(block_json(c.block), c.json);
}

TEST(JsonWrite, InlineVariants) {
  Citation cit{"k", strs("p"), {}, CitationMode::SuppressAuthor, 2,
               std::numeric_limits<std::int64_t>::min()};
  const struct {
    Inline node;
    std::string_view json;
  } cases[] = {
      {Quoted{QuoteType::SingleQuote, strs("q")},
       R"({"t":"Quoted","c":[{"t":"SingleQuote"},[{"t":"Str","c":"q"}]]})"},
      {Cite{std::vector<Citation>{cit}, strs("k")},
       R"({"t":"Cite","c":[[{"citationId":"k","citationPrefix":[{"t":"Str","c":"p"}],"citationSuffix":[],"citationMode":{"t":"SuppressAuthor"},"citationNoteNum":2,"citationHash":-9223372036854775808}],[{"t":"Str","c":"k"}]]})"},
      {Code{Attr{}, "x"}, R"({"t":"Code","c":[["",[],[]],"x"]})"},
      {Math{MathType::DisplayMath, "x^2"}, R"({"t":"Math","c":[{"t":"DisplayMath"},"x^2"]})"},
      {RawInline{Format{"tex"}, "\\x"}, R"({"t":"RawInline","c":["tex","\\x"]})"},
      {Image{Attr{}, {}, Target{"i.png", "t"}},
       R"({"t":"Image","c":[["",[],[]],[],["i.png","t"]]})"},
      {Note{{Para{}}}, R"({"t":"Note","c":[{"t":"Para","c":[]}]})"},
      {Span{Attr{}, strs("s")}, R"({"t":"Span","c":[["",[],[]],[{"t":"Str","c":"s"}]]})"},
      {Underline{}, R"({"t":"Underline","c":[]})"},
      {Strong{}, R"({"t":"Strong","c":[]})"},
      {Strikeout{}, R"({"t":"Strikeout","c":[]})"},
      {Superscript{}, R"({"t":"Superscript","c":[]})"},
      {Subscript{}, R"({"t":"Subscript","c":[]})"},
      {SmallCaps{}, R"({"t":"SmallCaps","c":[]})"},
  };
  // Rebuilds the Plain wrapper around each expected inline to match what inline_json returns.
  for (const auto& c : cases) EXPECT_EQ(inline_json(c.node), "{\"t\":\"Plain\",\"c\":[" + std::string(c.json) + "]}");
}

TEST(JsonWrite, Table) {
  Table t;
  // Width 0.5 must become ColWidth 0.5 and an absent width ColWidthDefault; the one head row, the
  // empty body row and the default foot check the nested array shapes, and row_head_columns 1
  // appears as a bare 1.
  t.attr = Attr{"t", {}, {}};
  t.colspecs = {ColSpec{Alignment::AlignLeft, ColWidth{0.5}},
                ColSpec{Alignment::AlignDefault, ColWidth{}}};
  t.head.rows = {Row{Attr{}, {Cell{Attr{}, Alignment::AlignCenter, 0, 0, {}}}}};
  t.bodies = {TableBody{Attr{}, 1, {}, {Row{}}}};
  EXPECT_EQ(block_json(Box<Table>(t)),
            R"({"t":"Table","c":[["t",[],[]],[null,[]],)"
            R"([[{"t":"AlignLeft"},{"t":"ColWidth","c":0.5}],[{"t":"AlignDefault"},{"t":"ColWidthDefault"}]],)"
            R"([["",[],[]],[[["",[],[]],[[["",[],[]],{"t":"AlignCenter"},0,0,[]]]]]],)"
            R"([[["",[],[]],1,[],[[["",[],[]],[]]]]],[["",[],[]],[]]]})");
}

TEST(JsonWrite, Doubles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Cases sit on both edges of the positional range: 1e-5 and 1e15 positional, 1e-6 and 1e16
  // scientific. Whole numbers keep .0 positionally (1 gives 1.0) but a one-digit scientific value
  // has no point (1e+16). 0.1 + 0.2 checks shortest round-trip digits, and 5e-324 and the largest
  // finite double check the extremes.
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {0.5, "0.5"},
      {1, "1.0"},
      {120, "120.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {0.05, "0.05"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-5, "0.00001"},
      {1.2e-5, "0.000012"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1.2345678901234568e20, "1.2345678901234568e+20"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {nan, "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_double(c.value, out);
    // Streams the expected text so a failing case names itself.
    EXPECT_EQ(out, c.text) << c.text;
  }
}

TEST(JsonWrite, StringEscapes) {
  // Only quote, backslash and bytes below 0x20 are escaped: DEL, UTF-8 sequences, slash and < pass
  // unchanged. The NUL case needs an explicit length, since a string_view built from the literal
  // alone would stop at it.
  const struct {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"a\tb", R"("a\tb")"},
      {"\"\\", R"("\"\\")"},
      {std::string_view("\x01\x1f\b\f\n\r", 6), R"("\u0001\u001f\b\f\n\r")"},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"\x7f\xc3\xa9/<\xe2\x80\xa8", "\"\x7f\xc3\xa9/<\xe2\x80\xa8\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(c.text, out);
    EXPECT_EQ(out, c.json);
  }
}

}  // namespace
}  // namespace vel::ast
