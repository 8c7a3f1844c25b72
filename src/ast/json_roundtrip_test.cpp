// Writing a tree and reading it back gives the same tree, for every variant and for random
// trees; and the same JSON with every "c" moved before its "t" reads to the same tree.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "ast/debug_text.hpp"
#include "ast/helpers.hpp"
#include "ast/json.hpp"
#include "ast/json_read_buffered.hpp"

namespace vel::ast {
namespace {

// Random trees of bounded depth, holding every variant and awkward texts and numbers.
class TreeGen {
 public:
  // The seed alone fixes every tree drawn afterwards, so a failing seed in RandomTrees reproduces
  // exactly.
  explicit TreeGen(std::uint32_t seed) : rng_(seed) {}

  // Returns a uniform value in 0..n-1, so n must be at least 1; below(5) gives 0 to 4.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Compares against 0..99, so chance(70) is true for 70 of the 100 outcomes.
  bool chance(int percent) { return below(100) < percent; }

  std::string text() {
    // Pieces are chosen to stress JSON escaping: quotes, backslashes, control bytes, non-ASCII
    // bytes and text that looks like an escape. The NUL piece is built with an explicit length of
    // 1 because a string_view made from a plain "\0" literal would measure zero characters.
    static constexpr std::string_view kPieces[] = {
        "a", "Word", " ", "\"", "\\", "/", "\t", "\n", "\r", "\b", "\f",
        std::string_view("\0", 1), "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xe2\x80\xa8",
        "\xf0\x9f\x98\x80", "\xef\xbf\xbf", "\xcc\x81", "<b>", "'", "u00", "\\u"};
    std::string s;
    // n can be 0, so empty texts are produced too; otherwise up to 4 pieces are joined.
    const int n = below(5);
    for (int i = 0; i < n; ++i) s += kPieces[below(static_cast<int>(std::size(kPieces)))];
    return s;
  }

  std::int64_t integer() {
    // Cases 0 and 1 give the two extremes, case 2 gives -3..3, and cases 3 and 4 give a 32-bit
    // mt19937 draw, which is never negative.
    switch (below(5)) {
      case 0: return std::numeric_limits<std::int64_t>::min();
      case 1: return std::numeric_limits<std::int64_t>::max();
      case 2: return below(7) - 3;
      default: return static_cast<std::int64_t>(rng_());
    }
  }

  double finite_width() {
    static constexpr double kWidths[] = {0.0, -0.0, 0.5, 1.0, 0.1, 1e-5, 1e-6, 1e15, 1e16,
                                         5e-324, 1.7976931348623157e308, -2.5, 1.0 / 3};
    // Half the time a fixed value is picked; otherwise arbitrary bit patterns are tried.
    if (chance(50)) return kWidths[below(static_cast<int>(std::size(kWidths)))];
    while (true) {
      // Two 32-bit draws are combined into one 64-bit pattern, which memcpy turns into a double.
      // NaN and infinities are redrawn because they do not read back, as the last test checks.
      const std::uint64_t bits = (static_cast<std::uint64_t>(rng_()) << 32) | rng_();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (std::isfinite(d)) return d;
    }
  }

  // The identifier is set half the time; 0 to 2 classes and 0 to 2 key/value pairs follow.
  Attr attr() {
    Attr a;
    if (chance(50)) a.identifier = text();
    for (int i = below(3); i > 0; --i) a.classes.push_back(text());
    for (int i = below(3); i > 0; --i) a.attributes.emplace_back(text(), text());
    return a;
  }

  Inlines inlines(int depth) {
    Inlines out;
    // At depth 0 the list is always empty, which ends recursion; otherwise 0 to 3 children are
    // built one level lower. below(20) reaches every case of inline_, with 19 falling to Span.
    for (int i = depth > 0 ? below(4) : 0; i > 0; --i) out.push_back(inline_(below(20), depth - 1));
    return out;
  }

  Blocks blocks(int depth) {
    Blocks out;
    // Same scheme as inlines, with below(14) covering block cases 0..13 and 13 falling to Div.
    for (int i = depth > 0 ? below(3) : 0; i > 0; --i) out.push_back(block(below(14), depth - 1));
    return out;
  }

  std::vector<Blocks> block_lists(int depth) {
    std::vector<Blocks> out;
    // Depth is not lowered here; each inner list comes from blocks, which lowers it for its
    // children.
    for (int i = below(3); i > 0; --i) out.push_back(blocks(depth));
    return out;
  }

  Citation citation(int depth) {
    // Arguments follow the aggregate order of Citation; the mode takes one of three values from
    // below(3).
    return Citation{text(), inlines(depth), inlines(depth),
                    static_cast<CitationMode>(below(3)), integer(), integer()};
  }

  Inline inline_(int variant, int depth) {
    // Container variants pass depth on unchanged, because inlines and blocks do the decrement.
    switch (variant) {
      case 0: return Str{text()};
      case 1: return Emph{inlines(depth)};
      case 2: return Underline{inlines(depth)};
      case 3: return Strong{inlines(depth)};
      case 4: return Strikeout{inlines(depth)};
      case 5: return Superscript{inlines(depth)};
      case 6: return Subscript{inlines(depth)};
      case 7: return SmallCaps{inlines(depth)};
      case 8: return Quoted{static_cast<QuoteType>(below(2)), inlines(depth)};
      case 9: {
        std::vector<Citation> citations;
        for (int i = below(3); i > 0; --i) citations.push_back(citation(depth));
        return Cite{std::move(citations), inlines(depth)};
      }
      case 10: return Code{attr(), text()};
      case 11: return Space{};
      case 12: return SoftBreak{};
      case 13: return LineBreak{};
      case 14: return Math{static_cast<MathType>(below(2)), text()};
      case 15: return RawInline{Format{text()}, text()};
      case 16: return Link{attr(), inlines(depth), Target{text(), text()}};
      case 17: return Image{attr(), inlines(depth), Target{text(), text()}};
      case 18: return Note{blocks(depth)};
      default: return Span{attr(), inlines(depth)};
    }
  }

  Caption caption(int depth) {
    Caption c;
    // The short caption is present only half the time, so both the empty and the filled optional
    // are written.
    if (chance(50)) c.short_caption = inlines(depth);
    c.blocks = blocks(depth);
    return c;
  }

  std::vector<Row> rows(int depth) {
    std::vector<Row> out;
    // Builds 0 to 2 rows of 0 to 2 cells; alignment takes one of four values from below(4).
    for (int r = below(3); r > 0; --r) {
      Row row{attr(), {}};
      for (int c = below(3); c > 0; --c) {
        row.cells.push_back(Cell{attr(), static_cast<Alignment>(below(4)), integer(), integer(),
                                 blocks(depth)});
      }
      out.push_back(std::move(row));
    }
    return out;
  }

  Table table(int depth) {
    Table t;
    t.attr = attr();
    t.caption = caption(depth);
    for (int i = below(4); i > 0; --i) {
      ColWidth w;
      // In 30 percent of specs the width is left at its default, so both forms of ColWidth are
      // covered.
      if (chance(70)) w.width = finite_width();
      t.colspecs.push_back(ColSpec{static_cast<Alignment>(below(4)), w});
    }
    t.head = TableHead{attr(), rows(depth)};
    for (int i = below(3); i > 0; --i) {
      t.bodies.push_back(TableBody{attr(), integer(), rows(depth), rows(depth)});
    }
    t.foot = TableFoot{attr(), rows(depth)};
    return t;
  }

  Block block(int variant, int depth) {
    switch (variant) {
      case 0: return Plain{inlines(depth)};
      case 1: return Para{inlines(depth)};
      case 2: {
        std::vector<Inlines> lines;
        for (int i = below(3); i > 0; --i) lines.push_back(inlines(depth));
        return LineBlock{std::move(lines)};
      }
      case 3: return CodeBlock{attr(), text()};
      case 4: return RawBlock{Format{text()}, text()};
      case 5: return BlockQuote{blocks(depth)};
      case 6:
        return OrderedList{ListAttributes{integer(), static_cast<ListNumberStyle>(below(7)),
                                          static_cast<ListNumberDelim>(below(4))},
                           block_lists(depth)};
      case 7: return BulletList{block_lists(depth)};
      case 8: {
        std::vector<DefinitionItem> items;
        for (int i = below(3); i > 0; --i) items.push_back(DefinitionItem{inlines(depth), block_lists(depth)});
        return DefinitionList{std::move(items)};
      }
      case 9: return Header{integer(), attr(), inlines(depth)};
      case 10: return HorizontalRule{};
      // The table is passed inside Box rather than directly into Block.
      case 11: return Box<Table>(table(depth));
      case 12: return Figure{attr(), caption(depth), blocks(depth)};
      default: return Div{attr(), blocks(depth)};
    }
  }

  MetaValue meta_value(int variant, int depth) {
    switch (variant) {
      // meta returns an empty map once depth reaches 0, so the depth - 1 here ends the recursion
      // of nested maps.
      case 0: return MetaMap{meta(depth - 1)};
      case 1: {
        MetaList list;
        for (int i = depth > 0 ? below(3) : 0; i > 0; --i) list.items.push_back(meta_value(below(6), depth - 1));
        return list;
      }
      case 2: return MetaBool{chance(50)};
      case 3: return MetaString{text()};
      case 4: return MetaInlines{inlines(depth)};
      default: return MetaBlocks{blocks(depth)};
    }
  }

  Meta meta(int depth) {
    Meta m;
    // insert_or_assign overwrites repeated random keys, so the map may hold fewer entries than the
    // loop count.
    for (int i = depth > 0 ? below(4) : 0; i > 0; --i) m.insert_or_assign(text(), meta_value(below(6), depth));
    return m;
  }

  Pandoc document(int depth) {
    Pandoc doc;
    // api_version gets 0 to 3 arbitrary numbers, including the empty case.
    for (int i = below(4); i > 0; --i) doc.api_version.push_back(static_cast<std::uint32_t>(rng_()));
    doc.meta = meta(depth);
    // Blocks get one level more than meta, so document(4) nests blocks five levels deep.
    doc.blocks = blocks(depth + 1);
    return doc;
  }

 private:
  std::mt19937 rng_;
};

// Writes a copied value back as JSON, putting "c" before "t" in every object holding both.
void write_c_first(const json::BufferedValue& v, std::string& out) {
  using Kind = json::BufferedValue::Kind;
  // Scalars are rewritten with the same append helpers as the writer, so only key order can differ
  // from the input.
  switch (v.kind) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += v.boolean ? "true" : "false"; return;
    case Kind::Unsigned: out += std::to_string(v.number.u); return;
    case Kind::Signed: out += std::to_string(v.number.i); return;
    case Kind::Double: append_json_double(v.number.d, out); return;
    case Kind::Text: append_json_string(v.text(), out); return;
    case Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        write_c_first(v.items[i], out);
      }
      out += ']';
      return;
    case Kind::Object: {
      std::vector<std::size_t> order;
      // Object items are stored flat as key, value, key, value; k walks the keys, and the value is
      // at k + 1.
      for (std::size_t k = 0; k < v.items.size(); k += 2) order.push_back(k);
      // Only a "c" key against a "t" key ranks lower, and every other pair is left unordered;
      // stable_sort keeps all other keys in their written order.
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return v.items[a].text() == "c" && v.items[b].text() == "t";
      });
      out += '{';
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i) out += ',';
        append_json_string(v.items[order[i]].text(), out);
        out += ':';
        write_c_first(v.items[order[i] + 1], out);
      }
      out += '}';
      return;
    }
  }
}

std::string c_before_t(std::string_view json_text) {
  json::JsonReader r(json_text);
  json::BufferedValue copy;
  // A parse failure is reported as a test failure, but the copy is still rewritten and returned.
  EXPECT_TRUE(json::buffer_value(r, copy));
  std::string out;
  write_c_first(copy, out);
  return out;
}

// Reads back what doc writes, both as written and with every "c" first.
void expect_round_trip(const Pandoc& doc) {
  // Three checks are made: the read tree equals doc, and writing it again gives the same bytes,
  // which shows the writer depends only on the tree.
  const std::string written = tree_to_json(doc);
  auto read = tree_from_json(written);
  ASSERT_TRUE(read) << json_error_text(read.error()) << "\n" << written;
  EXPECT_EQ(*read, doc) << written;
  EXPECT_EQ(tree_to_json(*read), written);

  const std::string reordered = c_before_t(written);
  // Every union with a content now has its "c" first.
  EXPECT_EQ(reordered.find(R"({"c":)") != std::string::npos,
            written.find(R"(","c":)") != std::string::npos);
  // The pattern `","c":` only occurs when a string value such as a "t" tag is followed by "c", so
  // none may remain once "c" is first.
  EXPECT_EQ(reordered.find(R"(","c":)"), std::string::npos) << reordered;
  auto reread = tree_from_json(reordered);
  ASSERT_TRUE(reread) << json_error_text(reread.error()) << "\n" << reordered;
  // The reader must give the same tree whichever of "c" and "t" comes first.
  EXPECT_EQ(*reread, doc) << reordered;
}

TEST(JsonRoundTrip, EveryVariant) {
  // The fixed seed gives each variant 20 draws at depth 3; the counts 14, 20 and 6 match the case
  // counts of block, inline_ and meta_value.
  TreeGen gen(7);
  for (int variant = 0; variant < 14; ++variant) {
    for (int n = 0; n < 20; ++n) {
      Pandoc doc = document_from_blocks({gen.block(variant, 3)});
      expect_round_trip(doc);
    }
  }
  for (int variant = 0; variant < 20; ++variant) {
    for (int n = 0; n < 20; ++n) {
      // The inline is wrapped in a Para, since a document holds only blocks.
      Pandoc doc = document_from_blocks({Para{Inlines{gen.inline_(variant, 3)}}});
      expect_round_trip(doc);
    }
  }
  for (int variant = 0; variant < 6; ++variant) {
    for (int n = 0; n < 20; ++n) {
      Pandoc doc = empty_document();
      doc.meta.insert_or_assign(gen.text(), gen.meta_value(variant, 3));
      expect_round_trip(doc);
    }
  }
}

TEST(JsonRoundTrip, RandomTrees) {
  // 300 seeds, each building a whole document with meta at depth 4 and blocks at depth 5.
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    TreeGen gen(seed);
    expect_round_trip(gen.document(4));
  }
}

TEST(JsonRoundTrip, WidthsThatAreNotFiniteDoNotReadBack) {
  for (double width : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    Table t;
    t.colspecs = {ColSpec{Alignment::AlignDefault, ColWidth{width}}};
    // The writer emits null for a width that is not finite, which the search for spec confirms.
    const std::string written = tree_to_json(document_from_blocks({Box<Table>(t)}));
    const std::string_view spec = R"([{"t":"AlignDefault"},{"t":"ColWidth","c":null}])";
    const std::size_t at = written.find(spec);
    ASSERT_NE(at, std::string::npos) << written;
    auto read = tree_from_json(written);
    ASSERT_FALSE(read);
    EXPECT_EQ(json_error_text(read.error()),
              "invalid type: null, expected f64 at line 1 column " +
                  std::to_string(at + spec.size() - 2));
  }
}

}  // namespace
}  // namespace vel::ast
