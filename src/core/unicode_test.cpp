/*
 * Checks the character-property lookups of vel::unicode against tables of expected values: general
 * category, width and combining, five binary properties, simple and full case mappings, and the
 * lowercasing of whole text. Each test walks its table in a loop and prints the code point in hex
 * on a failure, so the failing row can be found. Values past the last code point, such as 0x110000
 * and 0xFFFFFFFF, pin the behaviour out of range: category Cn, no property set, and every mapping
 * giving the character back unchanged.
 */
#include "core/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vel::unicode {
namespace {

using GC = GeneralCategory;

// The first block of rows holds at least one code point for each of the thirty general categories,
// so a category that is never returned would show up here.
TEST(Unicode, GeneralCategoryOfEachKind) {
  // An unnamed local struct keeps each row's input and expected value side by side; the array's
  // length follows from its initializer.
  const struct {
    char32_t c;
    GC category;
  } cases[] = {
      {U'A', GC::Lu},      {U'a', GC::Ll},      {0x01C5, GC::Lt},   {0x02B0, GC::Lm},
      {0x05D0, GC::Lo},    {0x0301, GC::Mn},    {0x0903, GC::Mc},   {0x20DD, GC::Me},
      {U'0', GC::Nd},      {0x0660, GC::Nd},    {0x2160, GC::Nl},   {0x00B2, GC::No},
      {U'_', GC::Pc},      {U'-', GC::Pd},      {U'(', GC::Ps},     {U')', GC::Pe},
      {0x00AB, GC::Pi},    {0x00BB, GC::Pf},    {U'!', GC::Po},     {U'+', GC::Sm},
      {U'$', GC::Sc},      {U'^', GC::Sk},      {0x00A9, GC::So},   {U' ', GC::Zs},
      {0x2028, GC::Zl},    {0x2029, GC::Zp},    {0x0000, GC::Cc},   {0x00AD, GC::Cf},
      {0xD800, GC::Cs},    {0xE000, GC::Co},    {0x0378, GC::Cn},   {0x10FFFD, GC::Co},
      {0x10FFFF, GC::Cn},  {0x110000, GC::Cn},  {0xFFFFFFFF, GC::Cn},
      // The rest of ASCII's kinds.
      {U'\t', GC::Cc},     {0x007F, GC::Cc},    {U'~', GC::Sm},     {U'|', GC::Sm},
      {U'`', GC::Sk},      {U'@', GC::Po},      {U'\\', GC::Po},    {U'[', GC::Ps},
      {U'}', GC::Pe},      {U'z', GC::Ll},      {U'Z', GC::Lu},     {U'9', GC::Nd},
      {0x0080, GC::Cc},
      // New in Unicode 16.0.
      {0x1C89, GC::Lu},    {0x1C8A, GC::Ll},    {0x0897, GC::Mn},   {0x10D40, GC::Nd},
      {0x1F600, GC::So},
  };
  for (const auto& c : cases) {
    // The cast makes the char32_t print as a number, and std::hex makes it match the hex literals
    // in the table.
    EXPECT_EQ(general_category(c.c), c.category) << std::hex << static_cast<unsigned>(c.c);
  }
}

// Width and combining are checked independently, since one code point can be both, as the row for
// U+3099 shows.
TEST(Unicode, WideAndCombining) {
  const struct {
    char32_t c;
    bool wide, combining;
  } cases[] = {
      {U'a', false, false},    {0x00E9, false, false},  {0x0301, false, true},
      {0x0345, false, true},   {0x10FF, false, false},  {0x1100, true, false},
      {0x3000, true, false},   {0x4E2D, true, false},   {0xFF21, true, false},
      {0xFF61, false, false},  {0x26A0, false, false},  {0xFE0F, false, false},
      {0x1F389, true, false},  {0x1F512, true, false},  {0x1D165, false, true},
      {0x20000, true, false},  {0x2FFFE, false, false}, {0x110000, false, false},
      // U+3099 combines and is wide; U+200D joins but has class 0; U+0F39 is Mn of class 216.
      {0x3099, true, true},    {0x200D, false, false},  {0x0F39, false, true},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE labels every expectation in this iteration with the code point, so both checks
    // below report which row failed.
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(is_wide(c.c), c.wide);
    EXPECT_EQ(is_combining(c.c), c.combining);
  }
}

// The rows pick code points whose binary properties differ from what their category alone
// suggests, such as a letter category without Lowercase or a number that is also Alphabetic and
// Uppercase.
TEST(Unicode, BinaryProperties) {
  const struct {
    char32_t c;
    bool alphabetic, white_space, grapheme_extend, lowercase, uppercase;
  } cases[] = {
      {U'a', true, false, false, true, false},
      {U'Z', true, false, false, false, true},
      {U'1', false, false, false, false, false},
      {U'\t', false, true, false, false, false},
      {U'\r', false, true, false, false, false},
      {U' ', false, true, false, false, false},
      {0x001C, false, false, false, false, false},  // a separator control, not White_Space
      {0x00AA, true, false, false, true, false},   // Lo, yet Lowercase
      {0x0345, true, false, true, true, false},    // combining ypogegrammeni
      {0x0660, false, false, false, false, false}, // Arabic-Indic zero is a number only
      {0x2160, true, false, false, false, true},   // Roman numeral one
      {0x0085, false, true, false, false, false},
      {0x00A0, false, true, false, false, false},
      {0x200B, false, false, false, false, false}, // zero width space is not White_Space
      {0x180E, false, false, false, false, false},
      {0x3000, false, true, false, false, false},
      {0x200C, false, false, true, false, false},
      {0xFF9E, true, false, true, false, false},
      {0x1F600, false, false, false, false, false},
      {0x110000, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_grapheme_extend(c.c), c.grapheme_extend);
    EXPECT_EQ(is_lowercase(c.c), c.lowercase);
    EXPECT_EQ(is_uppercase(c.c), c.uppercase);
  }
}

// Simple mappings are one code point to one; a character without a mapping maps to itself in both
// directions, including the out-of-range 0x110000.
TEST(Unicode, SimpleCaseMappings) {
  const struct {
    char32_t c, lower, upper;
  } cases[] = {
      {U'A', U'a', U'A'},       {U'z', U'z', U'Z'},       {U'1', U'1', U'1'},
      {0x0130, U'i', 0x0130},   {0x0131, 0x0131, U'I'},   {0x017F, 0x017F, U'S'},
      {0x00DF, 0x00DF, 0x00DF}, {0x1E9E, 0x00DF, 0x1E9E}, {0x00FF, 0x00FF, 0x0178},
      {0x03A3, 0x03C3, 0x03A3}, {0x03C2, 0x03C2, 0x03A3}, {0x2126, 0x03C9, 0x2126},
      {0x212A, U'k', 0x212A},   {0x0100, 0x0101, 0x0100}, {0x0101, 0x0101, 0x0100},
      {0x012E, 0x012F, 0x012E}, {0x01C5, 0x01C6, 0x01C4}, {0x10400, 0x10428, 0x10400},
      {0x1C89, 0x1C8A, 0x1C89}, {0x1C8A, 0x1C8A, 0x1C89}, {0x110000, 0x110000, 0x110000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(simple_lowercase(c.c), c.lower);
    EXPECT_EQ(simple_uppercase(c.c), c.upper);
  }
}

// Full mappings can expand to several code points, which are appended as UTF-8, so expected values
// are byte strings rather than single characters.
TEST(Unicode, FullCaseMappings) {
  const struct {
    char32_t c;
    std::string lower, upper;
  } cases[] = {
      {U'A', "a", "A"},
      {0x0130, "i\u0307", "\u0130"},
      {0x03A3, "\u03C3", "\u03A3"},  // no final-sigma context
      {0x00DF, "\u00DF", "SS"},
      {0xFB03, "\uFB03", "FFI"},
      {0x0390, "\u0390", "\u0399\u0308\u0301"},
      {0x1F88, "\u1F80", "\u1F08\u0399"},
      {0x1F80, "\u1F80", "\u1F08\u0399"},
      {0x0149, "\u0149", "\u02BCN"},
      {0x1E9E, "\u00DF", "\u1E9E"},
      {0x1F600, "\U0001F600", "\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c.c));
    // Starting each output with "<" checks that the append functions add to what is already there
    // instead of replacing it.
    std::string lower = "<", upper = "<";
    append_lowercase(lower, c.c);
    append_uppercase(upper, c.c);
    EXPECT_EQ(lower, "<" + c.lower);
    EXPECT_EQ(upper, "<" + c.upper);
  }
}

// Unlike append_lowercase on a single character, append_lowercase_text looks at the characters
// around a capital sigma, so the same sigma lowers differently depending on its neighbours, as the
// rows show.
TEST(UnicodeCase, LowersTextAsPythonDoes) {
  // Each row as Python's str.lower gives it.
  const struct {
    // string_view rows need no allocation; the expected text is turned into a std::string only for
    // the comparison.
    std::string_view text, lower;
  } cases[] = {
      {"\u0391\u03A3", "\u03B1\u03C2"},                  // a final sigma
      {"\u03A3", "\u03C3"},                                // no cased letter before it
      {"\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1"},    // a letter after it
      {"\u0391\u03A3-1", "\u03B1\u03C2-1"},              // a hyphen ends the word
      {"\u0391.\u03A3", "\u03B1.\u03C2"},                // a full stop is passed over
      {"\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},  // and after it, a letter
      {"\u0391\u0301\u03A3 x", "\u03B1\u0301\u03C2 x"},
      {"1\u03A3", "1\u03C3"},
      {"\u03A3\u03A3", "\u03C3\u03C2"},
      {"\u0130X", "i\u0307x"},
  };
  for (const auto& c : cases) {
    std::string lower = "<";
    append_lowercase_text(lower, c.text);
    // The input text is streamed into the failure message so a failing row can be told apart.
    EXPECT_EQ(lower, "<" + std::string(c.lower)) << c.text;
  }
}

}  // namespace
}  // namespace vel::unicode
