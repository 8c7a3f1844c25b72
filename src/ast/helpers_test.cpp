/*
 * Unit tests that fix the behaviour of the tree helpers. They cover the empty document and its API
 * version, list-marker text (roman, alphabetic, decimal, delimiters and saturation), splitting
 * plain text into Str, Space and SoftBreak, splitting inlines at top-level line breaks, the
 * reading order of table rows, flattening inlines to text, and the slug functions that build
 * identifiers. Most tests are tables of inputs and expected outputs run in a loop, and each loop
 * streams the input into the failure message so that a failing row can be identified.
 */
#include "ast/helpers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/utf8.hpp"

namespace vel::ast {
namespace {

// The int64 extremes, used to probe clamping, wrapping and saturation at both ends of the range.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(Documents, CarryApiVersionOneTwentyThreeOne) {
  const Pandoc empty = empty_document();
  EXPECT_EQ(empty.api_version, (std::vector<std::uint32_t>{1, 23, 1}));
  EXPECT_TRUE(empty.meta.empty());
  EXPECT_TRUE(empty.blocks.empty());
  // An empty block list must give exactly the same document as empty_document(), API version
  // included.
  EXPECT_EQ(document_from_blocks({}), empty);

  Blocks blocks;
  blocks.emplace_back(HorizontalRule{});
  blocks.emplace_back(Para{{Str{"x"}}});
  const Pandoc document = document_from_blocks(blocks);
  EXPECT_EQ(document.api_version, empty.api_version);
  EXPECT_EQ(document.blocks, blocks);
}

// Numbers from 4000 up give "?", and zero or negative numbers give an empty string, for either
// case flag.
TEST(RomanNumeral, CoversOneTo3999Only) {
  const struct {
    std::int64_t n;
    bool upper;
    std::string_view expected;
  } cases[] = {
      {1, false, "i"},           {4, false, "iv"},    {1994, false, "mcmxciv"},
      {3999, false, "mmmcmxcix"}, {3999, true, "MMMCMXCIX"},
      {4000, false, "?"},        {4000, true, "?"},   {10000, false, "?"},
      {kMax, false, "?"},        {0, false, ""},      {-7, false, ""},
      {kMin, true, ""},          {14, true, "XIV"},
  };
  for (const auto& c : cases) EXPECT_EQ(roman_numeral(c.n, c.upper), c.expected) << c.n;
}

// Alphabetic styles never produce more than one letter: anything up to 1 clamps to "a", and the
// letter cycles every 26 (27 is "a", 52 is "z"). Decimal, Example and DefaultStyle print the
// signed number, including both int64 extremes.
TEST(ListMarkerNumber, EachStyle) {
  using S = ListNumberStyle;
  const struct {
    ListNumberStyle style;
    std::int64_t n;
    std::string_view expected;
  } cases[] = {
      {S::UpperRoman, 4000, "?"},      {S::UpperRoman, 9, "IX"},
      {S::LowerRoman, 9, "ix"},        {S::LowerRoman, 0, ""},
      {S::LowerAlpha, 0, "a"},         {S::LowerAlpha, -3, "a"},
      {S::LowerAlpha, 1, "a"},         {S::LowerAlpha, 26, "z"},
      {S::LowerAlpha, 27, "a"},        {S::LowerAlpha, 52, "z"},
      {S::LowerAlpha, kMin, "a"},      {S::LowerAlpha, kMax, "g"},
      {S::UpperAlpha, 28, "B"},        {S::UpperAlpha, kMin, "A"},
      {S::Decimal, -12, "-12"},        {S::Decimal, 0, "0"},
      {S::Example, 3, "3"},            {S::DefaultStyle, -5, "-5"},
      {S::Decimal, kMin, "-9223372036854775808"},
      {S::Decimal, kMax, "9223372036854775807"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_marker_number(c.style, c.n), c.expected)
        << static_cast<int>(c.style) << " " << c.n;
  }
}

// The marker number is start plus the item index, clamped at kMax instead of overflowing: kMax-1
// plus 0 is kMax-1, and kMax-1 plus 5 stays at kMax.
TEST(ListMarkers, OrderedMarkersSaturateNearTheLargestStart) {
  ListAttributes attributes;
  attributes.start = kMax - 1;
  attributes.style = ListNumberStyle::Decimal;
  attributes.delim = ListNumberDelim::TwoParens;
  EXPECT_EQ(ordered_list_marker(attributes, 0), "(9223372036854775806)");
  EXPECT_EQ(ordered_list_marker(attributes, 5), "(9223372036854775807)");
  attributes.delim = ListNumberDelim::OneParen;
  attributes.style = ListNumberStyle::UpperAlpha;
  attributes.start = 1;
  // Start 1 plus index 1 is 2, which is "B" in UpperAlpha, and OneParen adds only a closing
  // parenthesis.
  EXPECT_EQ(ordered_list_marker(attributes, 1), "B)");
}

// Runs of spaces or tabs become one Space, and a run that holds a line feed becomes one SoftBreak.
// A lone carriage return counts as a space. Unicode spaces, vertical tab and form feed stay inside
// the Str.
TEST(TextToInlines, SplitsOnlyOnTabLineFeedReturnAndSpace) {
  const Inline space = Space{}, soft = SoftBreak{};
  auto str = [](std::string_view s) { return Inline(Str{std::string(s)}); };
  const struct {
    std::string_view text;
    Inlines expected;
  } cases[] = {
      {" a\r\nb  c ", {space, str("a"), soft, str("b"), space, str("c"), space}},
      {"a\u00A0b", {str("a\u00A0b")}},      // no-break space
      {"a\vb\fc", {str("a\vb\fc")}},        // vertical tab, form feed
      {"a\u2003b\u3000", {str("a\u2003b\u3000")}},
      {"\r", {space}},
      {"\r\n", {soft}},
      {" \n ", {soft}},
      {"\t\t", {space}},
      {"x\n\ny", {str("x"), soft, str("y")}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Inlines out;
    text_to_inlines(c.text, out);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// Output is appended to the vector the caller passes in; empty text adds nothing.
TEST(TextToInlines, AppendsAfterWhatIsThere) {
  Inlines out{Str{"before"}};
  text_to_inlines("", out);
  text_to_inlines("a b", out);
  EXPECT_EQ(out, (Inlines{Str{"before"}, Str{"a"}, Space{}, Str{"b"}}));
}

// n top-level LineBreaks always give n+1 segments, even when segments are empty. A break nested
// inside Emph does not split.
TEST(SplitAtLineBreaks, OnlyTopLevelBreaksSplitAndEmptySegmentsStay) {
  const Inlines nested{Emph{{Str{"a"}, LineBreak{}, Str{"b"}}}};
  const struct {
    Inlines inlines;
    std::vector<Inlines> segments;
  } cases[] = {
      {{}, {{}}},
      {{LineBreak{}}, {{}, {}}},
      {{Str{"a"}, LineBreak{}, Str{"b"}, Space{}, Str{"c"}},
       {{Str{"a"}}, {Str{"b"}, Space{}, Str{"c"}}}},
      {{Str{"a"}, LineBreak{}, LineBreak{}}, {{Str{"a"}}, {}, {}}},
      {nested, {nested}},
  };
  // An empty input still yields one empty segment.
  for (const auto& c : cases) EXPECT_EQ(split_at_line_breaks(c.inlines), c.segments);
}

// table_rows returns pointers into the table, so the table must outlive the vector it returns.
TEST(TableRows, HeadThenEachBodysHeadAndBodyThenFoot) {
  // Each row is told apart by its identifier: the order is the reading order.
  const auto row = [](std::string id) {
    Row r;
    r.attr->identifier = std::move(id);
    return r;
  };
  Table table;
  table.head.rows = {row("h1"), row("h2")};
  table.bodies.resize(2);
  table.bodies[0].head = {row("b1h")};
  table.bodies[0].body = {row("b1r1"), row("b1r2")};
  table.bodies[1].body = {row("b2r1")};
  table.foot.rows = {row("f1")};
  std::vector<std::string> ids;
  for (const Row* r : table_rows(table)) ids.push_back(r->attr->identifier);
  EXPECT_EQ(ids, (std::vector<std::string>{"h1", "h2", "b1h", "b1r1", "b1r2", "b2r1", "f1"}));
  EXPECT_TRUE(table_rows(Table{}).empty());
}

// Notes and RawInline vanish, while Code and Math keep their text. Quoted adds no quote marks,
// Cite uses its display inlines rather than the citation, Link and Image use their text, and
// LineBreak and SoftBreak become single spaces.
TEST(StringifyInlines, KeepsOnlyTheRunningText) {
  Citation citation;
  citation.citation_id = "key";
  citation.citation_prefix = {Str{"see"}};
  Inlines nested{Str{"q"}, Space{}, Space{}, Str{"r"}};
  Blocks note;
  note.emplace_back(Para{{Str{"note"}}});

  const struct {
    Inlines inlines;
    std::string_view expected;
  } cases[] = {
      {{Emph{{Str{"x"}, Space{}, Note{note}, Code{Attr{}, "y"}}},
        RawInline{Format{"html"}, "z"}},
       "x y"},
      {{Quoted{QuoteType::DoubleQuote, nested}}, "q  r"},
      {{Cite{std::vector<Citation>{citation}, {Str{"[@key]"}}}}, "[@key]"},
      {{Link{Attr{"id", {}, {}}, {Str{"text"}}, Target{"http://u", "title"}}}, "text"},
      {{Image{Attr{}, {Str{"alt"}}, Target{"i.png", ""}}}, "alt"},
      {{Math{MathType::InlineMath, "x^2"}, LineBreak{}, SoftBreak{},
        Span{Attr{}, {Strong{{Str{"s"}}}, SmallCaps{{Str{"c"}}}}}},
       "x^2  sc"},
      {{Underline{{Strikeout{{Superscript{{Subscript{{Str{"deep"}}}}}}}}}}, "deep"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inlines_to_string(c.inlines), c.expected);
    // stringify_inlines appends after existing content; the "<" prefix checks that nothing is
    // overwritten.
    std::string out = "<";
    stringify_inlines(c.inlines, out);
    EXPECT_EQ(out, "<" + std::string(c.expected));
  }
}

TEST(StringifyInlines, WalksDeepNestingWithoutRecursion) {
  // Deeper than any call stack holds frames for; the tree is taken apart by hand below
  // because its destructor does recurse.
  constexpr int kDepth = 200'000;
  Inlines inlines{Str{"x"}};
  for (int i = 0; i < kDepth; ++i) {
    Inlines outer;
    outer.emplace_back(Emph{std::move(inlines)});
    inlines = std::move(outer);
  }
  EXPECT_EQ(inlines_to_string(inlines), "x");
  // Each pass moves the child list out before the parent is replaced, so each Emph is destroyed
  // with an empty child list and destruction never nests.
  while (!inlines.empty() && std::holds_alternative<Emph>(inlines[0])) {
    Inlines inner = std::move(std::get<Emph>(inlines[0]).inlines);
    inlines = std::move(inner);
  }
}

// Lower-casing uses full mappings (one character may become two) and no final-sigma rule. Letters,
// digits of categories Nd, No and Nl, white space, '_', '-' and '.' stay; symbols, format
// characters, emoji and combining marks are dropped.
TEST(SlugChars, KeepsAlphanumericsWhiteSpaceAndThreeMarks) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"Hello, World_1.2!", "hello world_1.2"},
      {"\u00C4rger-Tab\t", "\u00E4rger-tab\t"},
      {"\u0130", "i\u0307"},                          // full mapping, two characters
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},  // no final sigma
      {"\u03A3 x", "\u03C3 x"},
      {"\u0663\u0664", "\u0663\u0664"},               // Arabic-Indic digits (Nd)
      {"\u00BD\u216B", "\u00BD\u217B"},               // No, and Nl lower-cased
      {"a\U0001F600b", "ab"},                         // emoji dropped
      {"\u00A9\u200B\u00AD", ""},                     // So, Cf dropped
      {"e\u0301", "e"},                               // combining accent is no letter
      {"\u00A0\u0085\u3000\v\f", "\u00A0\u0085\u3000\v\f"},
      {"\u00DF\u01C5", "\u00DF\u01C6"},
      {"\u1C89", "\u1C8A"},                           // new in Unicode 16.0
      {"", ""},
  };
  // Each case is checked independently of the others; the text is streamed so a failing case is
  // named.
  for (const auto& c : cases) EXPECT_EQ(slug_chars(c.text), c.expected) << c.text;
}

// push_slug_chars appends to the given string instead of replacing it.
TEST(SlugChars, PushAppends) {
  std::string out = "id-";
  push_slug_chars("A B", out);
  EXPECT_EQ(out, "id-a b");
}

TEST(JoinWordsWithHyphens, DropsEveryRunOfWhiteSpace) {
  EXPECT_EQ(join_words_with_hyphens(""), "");
  EXPECT_EQ(join_words_with_hyphens(" \t "), "");
  // Words are split on any white space, including U+2003, and joined with single hyphens; no
  // hyphen leads or trails.
  EXPECT_EQ(join_words_with_hyphens("  a  b\u2003c "), "a-b-c");
}

TEST(HyphenatedSlug, IsTheWordsOfTheSlugJoined) {
  // Every character of the first two planes, where all case mappings and white space are,
  // between letters and after a space: what it lower-cases to never joins or splits words.
  for (char32_t c = 1; c < 0x20000; ++c) {
    // Surrogates are not characters and cannot be encoded, so they are skipped.
    if (c >= 0xD800 && c < 0xE000) continue;
    std::string text = "A";
    append_utf8(text, c);
    text += " b";
    append_utf8(text, c);
    // ASSERT rather than EXPECT, so a mismatch stops after the first failing code point instead of
    // flooding the output.
    ASSERT_EQ(hyphenated_slug(text), join_words_with_hyphens(slug_chars(text)))
        << static_cast<std::uint32_t>(c);
  }
  for (const std::string_view text : {"", " \t ", "  Hello,  World_1.2! ", "\u00A0x\u3000Y\u0130"}) {
    EXPECT_EQ(hyphenated_slug(text), join_words_with_hyphens(slug_chars(text))) << text;
  }
}

// Everything before the first letter is dropped, so leading digits, symbols and '_' go. An
// apostrophe is removed inside words, and text with no letter at all gives "section".
TEST(HeadingSlug, StartsAtALetter) {
  const struct { std::string_view text, slug; } cases[] = {
      {"1. Overview", "overview"}, {"2024", "section"}, {"", "section"},
      {"\u00C9t\u00E9 d'or", "\u00E9t\u00E9-dor"}, {"\u00A9 9 x", "x"}, {"_a b", "a-b"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << c.text;
}

}  // namespace
}  // namespace vel::ast
