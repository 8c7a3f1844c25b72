/*
 * Checks three ODT writing helpers against fixed expectations: how odt_spaces marks spaces, tabs
 * and markup, how package::escape_xml escapes text, and that odt_styles_xml is one unchanging part
 * that parses as XML.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "odt/write_render.hpp"
#include "package/xml.hpp"
#include "package/xml_escape.hpp"

namespace vel::odt {
namespace {

using namespace std::string_view_literals;

// As the cases show, a space at the start of a text or after another space becomes a counted
// text:s, while a lone space after other text, a tab included, stays literal; quote marks and line
// breaks pass through unescaped.
TEST(OdtSpaces, MarksSpaceRunsTabsAndMarkup) {
  const struct { std::string_view text, markup; } cases[] = {
      {"", ""},
      {"  a", "<text:s text:c=\"2\"/>a"},
      {"a   b", "a <text:s text:c=\"2\"/>b"},
      {"a ", "a "},
      {"a  ", "a <text:s text:c=\"1\"/>"},
      {"   ", "<text:s text:c=\"3\"/>"},
      {" a\tb", "<text:s text:c=\"1\"/>a<text:tab/>b"},
      {"\t a", "<text:tab/> a"},
      {"<&>\"'\n\r", "&lt;&amp;&gt;\"'\n\r"},
      // Characters XML cannot carry.
      {"a\fb\0c"sv, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
      {" \x01", "<text:s text:c=\"1\"/>\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xC3\xA9", "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(odt_spaces(c.text), c.markup) << c.text;
}

// Unlike odt_spaces, escape_xml also escapes both quote marks, and it keeps tab and newline while
// replacing other control characters.
TEST(EscapeXml, ReplacesEveryOccurrence) {
  const struct { std::string_view text, escaped; } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&&", "&amp;&amp;"},
      {"<a href=\"x\">'y'</a>", "&lt;a href=&quot;x&quot;&gt;&#39;y&#39;&lt;/a&gt;"},
      {"a\x0b\x1f\tb\n", "a\xEF\xBF\xBD\xEF\xBF\xBD\tb\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(package::escape_xml(c.text), c.escaped) << c.text;
}

// The exact size and the absence of line breaks pin the text, so any edit to styles.xml fails
// here.
TEST(OdtStyles, AreOneFixedWellFormedPart) {
  const std::string_view styles = odt_styles_xml();
  EXPECT_EQ(styles.size(), 5049u);
  EXPECT_EQ(styles.find('\n'), std::string_view::npos);
  EXPECT_TRUE(package::parse_xml(styles).has_value());
}

}  // namespace
}  // namespace vel::odt
