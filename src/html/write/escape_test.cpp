/*
 * Tests the escaping helpers through wrappers that each write into a fresh string. The cases cover
 * which characters the text and attribute modes turn into entities, and the replacement of
 * controls, U+FFFE and U+FFFF with U+FFFD in all three modes. They also cover how key-value keys
 * are cleaned and given a "data-" prefix, and the order write_attributes writes in.
 */
#include "html/write/escape.hpp"

#include <gtest/gtest.h>


namespace vel::html {
namespace {

using namespace std::literals;

std::string html(std::string_view text) {
  std::string out;
  escape_html(out, text);
  return out;
}

std::string attribute(std::string_view text) {
  std::string out;
  escape_attribute(out, text);
  return out;
}

std::string clean_text(std::string_view text) {
  std::string out;
  append_clean(out, text);
  return out;
}

std::string key_value(std::string_view key, std::string_view value) {
  std::string out;
  write_key_value_attribute(out, key, value);
  return out;
}

TEST(Escape, TextAndAttributeTables) {
  EXPECT_EQ(html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d\"e'f");
  EXPECT_EQ(attribute("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(html(""), "");
  // Multi-byte UTF-8 passes unchanged, since only the 0xEF lead byte is looked at closely.
  EXPECT_EQ(html("\xE2\x80\x9C plain \xF0\x9F\x98\x80"), "\xE2\x80\x9C plain \xF0\x9F\x98\x80");
}

// Controls that XML cannot carry become U+FFFD; tab, line feed and carriage return stay,
// as do DEL and other characters near U+FFFF.
TEST(Escape, ReplacesCharactersTheOutputCannotCarry) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string_view input;
    std::string expected;
  } cases[] = {
      {"a\0b"sv, "a" + r + "b"},
      {"\x01\x02"sv, r + r},
      {"\x1F"sv, r},
      {"\t\n\r"sv, "\t\n\r"},
      {"\x7F"sv, "\x7F"},
      {"\xEF\xBF\xBE"sv, r},              // U+FFFE
      {"\xEF\xBF\xBF"sv, r},              // U+FFFF
      {"\xEF\xBF\xBD"sv, r},              // U+FFFD itself
      {"\xEF\xBF\xBC"sv, "\xEF\xBF\xBC"},  // U+FFFC
      {"\xEF\xBF"sv, "\xEF\xBF"},          // cut short: nothing to replace
  };
  // The same cases hold in every mode, because controls and 0xEF are special in each table.
  for (const auto& c : cases) {
    EXPECT_EQ(html(c.input), c.expected);
    EXPECT_EQ(attribute(c.input), c.expected);
    EXPECT_EQ(clean_text(c.input), c.expected);
  }
  // append_clean keeps markup characters as they are and replaces only the control.
  EXPECT_EQ(clean_text("<b>&\x01</b>"), "<b>&" + r + "</b>");
}

// The cleaned key and the raw key can disagree. " data-x" cleans to "data-x", but the prefix check
// uses the raw key, which starts with a space, so "data-" is added again. "HREF" is prefixed too,
// because the known-attribute check does not match it.
TEST(Escape, KeyValueAttributes) {
  const struct {
    std::string_view key;
    std::string_view value;
    std::string_view expected;
  } cases[] = {
      {"my key", "x", " data-mykey=\"x\""},
      {"title", "x", " title=\"x\""},
      {"data-x", "1", " data-x=\"1\""},
      {" data-x", "1", " data-data-x=\"1\""},
      {"a\"'<>=/&b", "v", " data-ab=\"v\""},
      {"a\u00A0b\u3000c\u2028d\x0B" "e", "", " data-abcde=\"\""},
      {"", "", " data-=\"\""},
      {"k", "<'\">", " data-k=\"&lt;&#39;&quot;&gt;\""},
      {"x\x01y", "", " data-x\xEF\xBF\xBDy=\"\""},
      {"HREF", "", " data-HREF=\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(key_value(c.key, c.value), c.expected) << c.key;
}

TEST(Escape, AttributeOrderAndClasses) {
  ast::Attr attr;
  attr.identifier = "i\"d";
  attr.classes = {"a", "b<c"};
  attr.attributes = {{"title", "t"}, {"k", "v"}};
  std::string out;
  write_attributes(out, attr);
  EXPECT_EQ(out, " id=\"i&quot;d\" class=\"a b&lt;c\" title=\"t\" data-k=\"v\"");
  out.clear();
  // An empty Attr writes nothing, not even a leading space.
  write_attributes(out, ast::Attr{});
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace vel::html
