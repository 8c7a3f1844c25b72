// The syntax layer of the JSON reader: every syntax message with its position, skipped
// values, the nesting budget and leaf fields, through the whole-document entry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ast/json_read.hpp"
#include "ast/json_read_syntax.hpp"
#include "ast/test_support.hpp"

namespace vel::ast {
namespace {

using test_support::read_error;

// The smallest whole document the reader accepts. Tests drop its "{" with substr(1) so an extra
// member can go first, which puts that member's value at column 6, after the five bytes of {"x":.
constexpr std::string_view kEmptyDoc = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})";

TEST(JsonSyntax, EverySyntaxMessageWithItsPosition) {
  // Each case pairs raw input with the full text read_error gives for it, position included.
  const struct {
    std::string_view input;
    std::string_view message;
  } cases[] = {
      // The end of the input in each of its four forms.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[[1,", "EOF while parsing a value at line 1 column 4"},
      {"[[-", "EOF while parsing a value at line 1 column 3"},
      {"[[tru", "EOF while parsing a value at line 1 column 5"},
      {"[[", "EOF while parsing a list at line 1 column 2"},
      {"[[1,2", "EOF while parsing a list at line 1 column 5"},
      {"[[1 \n", "EOF while parsing a list at line 2 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a", "EOF while parsing a string at line 1 column 3"},
      {"{\"\\u12", "EOF while parsing a string at line 1 column 6"},
      {"{\"\\", "EOF while parsing a string at line 1 column 3"},
      {"{\"\\uD83D", "EOF while parsing a string at line 1 column 8"},
      // Punctuation.
      {"{\"a\" 1", "expected `:` at line 1 column 6"},
      {"[[1 2", "expected `,` or `]` at line 1 column 5"},
      {"[[1x]]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[[1,]]", "trailing comma at line 1 column 5"},
      {"[[1,\n  ]]", "trailing comma at line 2 column 3"},
      // Values.
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[[],{},[]]x", "trailing characters at line 1 column 11"},
      {"[[],{},[]] \n\n x", "trailing characters at line 3 column 2"},
      {"[[tru]]", "expected ident at line 1 column 6"},
      {"[[nulL]]", "expected ident at line 1 column 6"},
      {"[[01]]", "invalid number at line 1 column 4"},
      {"[[-]]", "invalid number at line 1 column 4"},
      {"[[-a]]", "invalid number at line 1 column 4"},
      {"[[1.]]", "invalid number at line 1 column 5"},
      {"[[1.e5]]", "invalid number at line 1 column 5"},
      {"[[1e]]", "invalid number at line 1 column 5"},
      {"[[1e+]]", "invalid number at line 1 column 6"},
      {"[[1.", "invalid number at line 1 column 4"},
      {"[[1e400]]", "number out of range at line 1 column 7"},
      {"[[-1.5e999]]", "number out of range at line 1 column 10"},
      // Strings (here object keys, which are always decoded).
      {"{\"\\x\"}", "invalid escape at line 1 column 4"},
      {"{\"\\u12G4\"}", "invalid escape at line 1 column 8"},
      {"{\"\\uD83D\"}", "unexpected end of hex escape at line 1 column 9"},
      {"{\"\\uD83D\\n\"}", "unexpected end of hex escape at line 1 column 10"},
      {"{\"\\uD83D\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 14"},
      {"{\"\\uDE00\"}", "lone leading surrogate in hex escape at line 1 column 8"},
      {"{\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"{\"\xff\"}", "invalid unicode code point at line 1 column 4"},
      {"{\"\\u00e9\xc3\"}", "invalid unicode code point at line 1 column 10"},
      // Only line feeds start lines; columns count bytes.
      {"[[],\r\n{},\r\n[x]]", "expected value at line 3 column 2"},
      {"\n{\"\xc3\xa9\" 1}", "expected `:` at line 2 column 7"},
  };
  // Streaming the input onto each failure shows which case broke, since the messages alone repeat.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.message) << c.input;
}

// read_text is driven here on a bare JsonReader, not through a whole document. The position check
// shows it consumes exactly the string, through its closing quote.
TEST(JsonSyntax, StringsDecode) {
  const struct {
    std::string_view input;
    std::string_view text;
  } cases[] = {
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {R"("\u00E9\u00e9")", "\xc3\xa9\xc3\xa9"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0000b")", std::string_view("a\0b", 3)},
      {"\"\x7f\xc3\xa9\"", "\x7f\xc3\xa9"},
  };
  for (const auto& c : cases) {
    // A fresh reader per case, so the escape scratch buffer starts empty each time.
    json::JsonReader r(c.input);
    std::string out;
    ASSERT_TRUE(json::read_text(r, out)) << c.input;
    EXPECT_EQ(out, c.text);
    // Equal to the input size means the closing quote was consumed and nothing was read past it.
    EXPECT_EQ(r.position(), c.input.size());
  }
}

// A value under a key that the root does not know is checked for syntax only.
TEST(JsonSyntax, SkippedValues) {
  // Builds {"x":VALUE,"pandoc-api-version":...}. The root ignores "x", so VALUE goes through
  // skip_value. Errors in it are reported 5 bytes further right than in the bare value: "[1,]"
  // fails at its "]", which is column 9.
  const auto with_extra = [](std::string_view value) {
    return "{\"x\":" + std::string(value) + "," + std::string(kEmptyDoc.substr(1));
  };
  // The skipper checks less than the full read: no UTF-8 check, no surrogate pairing and no number
  // conversion, though hex digits are still checked. Its messages also differ: "[1,]" is "expected
  // value" and "{"a":1,}" is "key must be a string", not "trailing comma".
  const struct {
    std::string value;
    std::string_view message;
  } cases[] = {
      {"[1,{\"a\":[true,false,null,-0.5e-3,\"s\"]},[],{}]", "ok"},
      {"\"\xff\xfe\"", "ok"},            // raw bytes that are not UTF-8
      {"\"\\uD800\\uZZZZ\"", "invalid escape at line 1 column 18"},
      {"\"\\uD800 \\uDC00\"", "ok"},     // no surrogate pairing
      {"1e400", "ok"},                   // never converted
      {"{\"\xff\":1}", "ok"},            // keys of skipped objects are skipped strings
      {"[1,]", "expected value at line 1 column 9"},
      {"{\"a\":1,}", "key must be a string at line 1 column 13"},
      {"[1 2]", "expected `,` or `]` at line 1 column 9"},
      {"{\"a\" 1}", "expected `:` at line 1 column 11"},
      {"{\"a\":1 2}", "expected `,` or `}` at line 1 column 13"},
      {"{3:1}", "key must be a string at line 1 column 7"},
      {"[01]", "invalid number at line 1 column 8"},
      {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"truE", "expected ident at line 1 column 9"},
      {"}", "expected value at line 1 column 6"},
  };
  // "ok" is what read_error gives when the whole document reads.
  for (const auto& c : cases) EXPECT_EQ(read_error(with_extra(c.value)), c.message) << c.value;

  // At the very end of the input, a lone "-" is an invalid number here.
  const struct {
    // When skipping, a "-" as the last byte is "invalid number". In the full read, "[[-" is "EOF
    // while parsing a value".
    std::string_view input;
    std::string_view message;
  } ends[] = {
      {"{\"x\":-", "invalid number at line 1 column 6"},
      {"{\"x\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"x\":[", "EOF while parsing a list at line 1 column 6"},
      {"{\"x\":[1,", "EOF while parsing a value at line 1 column 8"},
      {"{\"x\":[1", "EOF while parsing a list at line 1 column 7"},
      {"{\"x\":{", "EOF while parsing an object at line 1 column 6"},
      {"{\"x\":{\"a\"", "EOF while parsing an object at line 1 column 9"},
      {"{\"x\":{\"a\":1", "EOF while parsing an object at line 1 column 11"},
      {"{\"x\":{\"a\":1,", "EOF while parsing a value at line 1 column 12"},
      {"{\"x\":\"ab", "EOF while parsing a string at line 1 column 8"},
  };
  for (const auto& c : ends) EXPECT_EQ(read_error(c.input), c.message) << c.input;
}

// 100000 levels is far beyond kMaxJsonDepth. This passes only because skipping keeps its brackets
// in the scratch buffer instead of recursing or taking depth units.
TEST(JsonSyntax, DeepSkippedValueNeedsNoRecursion) {
  constexpr int kLevels = 100000;
  // The arrays sit under the ignored key "x", so they are skipped, never built.
  std::string arrays = "{\"x\":" + std::string(kLevels, '[') + std::string(kLevels, ']') + ",";
  arrays += kEmptyDoc.substr(1);
  EXPECT_EQ(read_error(arrays), "ok");

  std::string objects = "{\"x\":";
  // Each level opens an object and names a key, so here the skipper tracks nesting through keys
  // and colons as well.
  for (int i = 0; i < kLevels; ++i) objects += "{\"k\":";
  objects += "1" + std::string(kLevels, '}') + ",";
  objects += kEmptyDoc.substr(1);
  EXPECT_EQ(read_error(objects), "ok");

  // Unclosed, the skipper reports the end of the input, still without recursion.
  EXPECT_EQ(read_error("{\"x\":" + std::string(kLevels, '[')),
            "EOF while parsing a list at line 1 column 100005");
}

// Nested MetaList values: the root array, the meta object, then two levels per MetaList.
std::string nested_meta(int lists, std::string_view innermost) {
  // The root is a three-element array: its "[" is level 1, the meta object's "{" is level 2, and
  // each MetaList adds a "{" and a "[" (two levels).
  std::string s = "[[],{\"k\":";
  for (int i = 0; i < lists; ++i) s += "{\"t\":\"MetaList\",\"c\":[";
  s += innermost;
  for (int i = 0; i < lists; ++i) s += "]}";
  return s + "},[]]";
}

// With 1278 lists the innermost "[" is level 2 + 2 * 1278 = 2558. A MetaBool object inside it
// reaches 2559, the most the budget allows. A MetaList there opens a "[" at 2560, which fails.
TEST(JsonSyntax, NestingBudget) {
  // 2 + 2 * 1278 = 2558 levels, and the innermost object makes 2559.
  static_assert(json::kMaxJsonDepth == 2560);
  const std::string deepest = nested_meta(1278, R"({"t":"MetaBool","c":true})");
  EXPECT_EQ(read_error(deepest), "ok");
  // One level more: the "[" that opens the 2560th fails.
  const std::string too_deep = nested_meta(1278, R"({"t":"MetaList","c":[]})");
  // The first "[]}" is the innermost MetaList's empty list, because every earlier "[" is followed
  // by "{". find gives a 0-based offset, and +1 turns it into the column of that "[".
  const std::size_t bracket = too_deep.find("[]}") + 1;
  EXPECT_EQ(read_error(too_deep),
            "recursion limit exceeded at line 1 column " + std::to_string(bracket));
  // Skipped values take no depth units, whatever their depth.
  std::string skipped = "{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + ",";
  skipped += kEmptyDoc.substr(1);
  EXPECT_EQ(read_error(skipped), "ok");
}

// The level is the first element of a Header's "c" array, read as i64. The text before it is 64
// bytes, so it starts at column 65. Scalars are read whole and reported at their last byte: "1.0"
// at 67, the 19 digits of 2^63 at 83. Arrays and objects are reported before their bracket, at 64.
TEST(JsonSyntax, LeafFields) {
  const auto header = [](std::string_view level) {
    return R"({"pandoc-api-version":[],"meta":{},"blocks":[{"t":"Header","c":[)" +
           std::string(level) + R"(,["",[],[]],[]]}]})";
  };
  // Past the i64 range, 2^63 reads as unsigned and is an invalid value. -2^63-1 reads as a double
  // and is an invalid type. An exponent or a "-0" also makes a double, even when the value is
  // integral.
  const struct {
    std::string_view level;
    std::string_view message;
  } levels[] = {
      {"9223372036854775807", "ok"},
      {"-9223372036854775808", "ok"},
      {"9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 83"},
      {"-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64 at line 1 column 84"},
      {"1.0", "invalid type: floating point `1.0`, expected i64 at line 1 column 67"},
      {"1e0", "invalid type: floating point `1.0`, expected i64 at line 1 column 67"},
      {"1e2", "invalid type: floating point `100.0`, expected i64 at line 1 column 67"},
      {"-0", "invalid type: floating point `-0.0`, expected i64 at line 1 column 66"},
      {"\"1\"", "invalid type: string \"1\", expected i64 at line 1 column 67"},
      {"true", "invalid type: boolean `true`, expected i64 at line 1 column 68"},
      {"null", "invalid type: null, expected i64 at line 1 column 68"},
      {"[]", "invalid type: sequence, expected i64 at line 1 column 64"},
      {"{}", "invalid type: map, expected i64 at line 1 column 64"},
      {"\"\\u00e9\\n\"", "invalid type: string \"\xc3\xa9\\n\", expected i64 at line 1 column 74"},
  };
  for (const auto& c : levels) EXPECT_EQ(read_error(header(c.level)), c.message) << c.level;

  // The version list is read as u32 values starting at column 24. "4294967296" ends at column 33
  // and "-1" at 25. An empty list is accepted.
  const auto version = [](std::string_view numbers) {
    return R"({"pandoc-api-version":[)" + std::string(numbers) + R"(],"meta":{},"blocks":[]})";
  };
  const struct {
    std::string_view numbers;
    std::string_view message;
  } versions[] = {
      {"", "ok"},
      {"7", "ok"},
      {"4294967295", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 25"},
      {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 26"},
      {"\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 26"},
  };
  for (const auto& c : versions) EXPECT_EQ(read_error(version(c.numbers)), c.message) << c.numbers;

  // 2^32-1 and 0, the two ends of u32, both come through tree_from_json unchanged.
  auto doc = tree_from_json(version("4294967295,0"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->api_version, (std::vector<std::uint32_t>{4294967295U, 0}));
}

// read_f64 rounds to the nearest double instead of failing. Integers past u64 still read. 1e-400
// underflows to a zero with the sign kept, unlike 1e400, which is out of range.
// 2.4703282292062328e-324 is just over half the smallest subnormal, so it rounds up to 5e-324.
TEST(JsonSyntax, NumbersReadNearest) {
  const struct {
    std::string_view input;
    double value;
  } cases[] = {
      {"1", 1.0},
      {"0.1", 0.1},
      {"18446744073709551615", 18446744073709551615.0},
      {"18446744073709551616", 18446744073709551616.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"2.4703282292062328e-324", 5e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& c : cases) {
    json::JsonReader r(c.input);
    // Starting at -1 makes a call that succeeds without writing visible.
    double d = -1;
    ASSERT_TRUE(json::read_f64(r, d)) << c.input;
    EXPECT_EQ(d, c.value) << c.input;
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is checked on its own.
    EXPECT_EQ(std::signbit(d), std::signbit(c.value)) << c.input;
  }
}

TEST(JsonSyntax, ErrorTextWithoutPosition) {
  EXPECT_EQ(json_error_text(JsonError{JsonFault::TrailingComma, "", 0, 0}), "trailing comma");
  EXPECT_EQ(json_error_text(JsonError{JsonFault::Message, "missing field `t`", 2, 5}),
            "missing field `t` at line 2 column 5");
}

}  // namespace
}  // namespace vel::ast
