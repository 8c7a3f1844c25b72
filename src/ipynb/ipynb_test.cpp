/*
 * Tests for the notebook JSON layer: parsing followed by compact or indented printing, the syntax
 * layer's error messages, the nesting limit, non-finite doubles, and the conversion between
 * attribute texts and JSON values. The helpers compact and pretty turn a parse failure into
 * "error: " followed by the message. One string comparison therefore checks success and failure
 * alike, and a case that should fail shows its message when it passes instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "ipynb/json_value.hpp"
#include "ipynb/notebook.hpp"

namespace vel::ipynb {
namespace {

// Parses text and prints it back on one line; on failure returns the error text, so malformed and
// well-formed inputs are compared the same way.
std::string compact(std::string_view text) {
  auto v = parse_json_value(text);
  if (!v) return "error: " + ast::json_error_text(v.error());
  return compact_json(*v);
}

// Like compact, but prints with print_json_pretty into a fresh string.
std::string pretty(std::string_view text) {
  auto v = parse_json_value(text);
  if (!v) return "error: " + ast::json_error_text(v.error());
  std::string out;
  print_json_pretty(*v, out);
  return out;
}

// Each case is input and its compact form: members are sorted by key bytes, integers at the 64-bit
// limits stay integers, one past the unsigned limit becomes a double, doubles always print with a
// fraction or an exponent (-0 as -0.0, 2.50 as 2.5), "\/" prints as "/", U+007F and é print raw
// and control characters stay escaped.
TEST(NotebookJson, ReadsAndPrintsCompactly) {
  const struct {
    std::string_view input;
    std::string_view compact;
  } cases[] = {
      {R"({"b": 1, "a": [true, null, "x"]})", R"({"a":[true,null,"x"],"b":1})"},
      // A later duplicate wins, and keys sort by their bytes whatever the input order.
      {R"({"k": 1, "B": 2, "k": 3, "a": 4})", R"({"B":2,"a":4,"k":3})"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"1.0", "1.0"},
      {"0.1", "0.1"},
      {"1e21", "1e21"},
      {"1.5e-7", "1.5e-7"},
      {"-0", "-0.0"},
      {"2.50", "2.5"},
      {R"("tab\t quote\" slash\/ \u0001 \u007f é")", "\"tab\\t quote\\\" slash/ \\u0001 \x7f é\""},
      {R"("\b\f\n\r\u001f")", R"("\b\f\n\r\u001f")"},
      {" [ ] ", "[]"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(c.input), c.compact) << c.input;
}

// The column is that of the offending character, or the count read so far when the text ends:
// "nul" stops at column 3, and empty input at column 0.
TEST(NotebookJson, ReportsTheSyntaxLayersMessages) {
  const struct {
    std::string_view input;
    std::string_view message;
  } cases[] = {
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"[1,]", "error: trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
      {"[1] x", "error: trailing characters at line 1 column 5"},
      {"nul", "error: EOF while parsing a value at line 1 column 3"},
      {"x", "error: expected value at line 1 column 1"},
      {"{1:2}", "error: key must be a string at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(c.input), c.message) << c.input;
}

// 127 nested arrays read and print back unchanged; the 128th opening bracket is refused at its own
// column, so the limit counts open containers.
TEST(NotebookJson, Holds127LevelsAndRefusesThe128th) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(compact(ok), ok);
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(compact(deep), "error: recursion limit exceeded at line 1 column 128");
}

// The indented form puts two spaces per level and ": " after keys, keeps empty containers on one
// line, and still sorts members ("a" before "b").
TEST(NotebookJson, PrintsIndentedForm) {
  EXPECT_EQ(pretty(R"({"b": {}, "a": [1, {"c": []}]})"),
            "{\n  \"a\": [\n    1,\n    {\n      \"c\": []\n    }\n  ],\n  \"b\": {}\n}");
  EXPECT_EQ(pretty("[]"), "[]");
  EXPECT_EQ(pretty("\"x\""), "\"x\"");
}

// 1.0 / 0.0 is positive infinity, which JSON cannot hold, so the printer writes null.
TEST(NotebookJson, PrintsNonFiniteDoublesAsNull) {
  JsonValue v;
  v.kind = JsonValue::Kind::Double;
  v.d = 1.0 / 0.0;
  EXPECT_EQ(compact_json(v), "null");
}

// Text that reads as a whole JSON value becomes that value, with surrounding spaces dropped;
// anything else, the empty text and "1 2" included, becomes a string. json_value_text goes back: a
// string gives its raw text, and any other value its compact JSON.
TEST(NotebookValues, AttributeTextsAndBack) {
  const struct {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"4", "4"},          {"true", "true"},    {"\"\"", "\"\""},
      {"[\"a\"]", "[\"a\"]"}, {"abc", "\"abc\""}, {"1 2", "\"1 2\""},
      {" {\"x\": 1} ", "{\"x\":1}"}, {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_json(attribute_value_json(c.text)), c.json) << c.text;
  EXPECT_EQ(json_value_text(JsonValue::string("")), "\"\"");
  EXPECT_EQ(json_value_text(JsonValue::string("a b")), "a b");
  EXPECT_EQ(json_value_text(*parse_json_value("{\"a\": [1, 2]}")), "{\"a\":[1,2]}");
}

}  // namespace
}  // namespace vel::ipynb
