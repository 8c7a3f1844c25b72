/*
 * Tests the name table from both sides. Every accepted spelling and capitalisation must map to its
 * format, and near misses, over-long names and non-ASCII names must map to kNoFormat. The registry
 * and display names must agree with the parser, and the unknown-name message is checked byte for
 * byte.
 */
#include "front/format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vel::front {
namespace {

// Mixed-case spellings such as "MarkDown" and "EPUB3" check that ASCII folding happens before the
// lookup.
TEST(FormatNames, EveryAcceptedNameSelectsItsFormat) {
  const struct {
    std::string_view name;
    DocFormat format;
  } cases[] = {
      {"commonmark", DocFormat::CommonMark},   {"CommonMark", DocFormat::CommonMark},
      {"gfm", DocFormat::Gfm},                 {"GFM", DocFormat::Gfm},
      {"markdown", DocFormat::PandocMarkdown}, {"MarkDown", DocFormat::PandocMarkdown},
      {"md", DocFormat::PandocMarkdown},       {"pandoc_markdown", DocFormat::PandocMarkdown},
      {"pandoc-markdown", DocFormat::PandocMarkdown},
      {"markdown_github", DocFormat::PandocMarkdown},
      {"html", DocFormat::Html},               {"HTML", DocFormat::Html},
      {"htm", DocFormat::Html},                {"html5", DocFormat::Html},
      {"docx", DocFormat::Docx},               {"odt", DocFormat::Odt},
      {"epub", DocFormat::Epub},               {"epub2", DocFormat::Epub},
      {"EPUB3", DocFormat::Epub},              {"ipynb", DocFormat::Ipynb},
      {"jupyter", DocFormat::Ipynb},           {"notebook", DocFormat::Ipynb},
      {"latex", DocFormat::Latex},             {"tex", DocFormat::Latex},
      {"rst", DocFormat::Rst},                 {"rest", DocFormat::Rst},
      {"restructuredtext", DocFormat::Rst},    {"ReStructuredText", DocFormat::Rst},
      {"asciidoc", DocFormat::AsciiDoc},       {"adoc", DocFormat::AsciiDoc},
      {"asciidoctor", DocFormat::AsciiDoc},    {"json", DocFormat::Json},
      {"plain", DocFormat::Plain},             {"text", DocFormat::Plain},
      {"txt", DocFormat::Plain},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_format_name(c.name), static_cast<std::uint8_t>(c.format)) << c.name;
  }
}

// Each entry differs from an accepted name by one detail: surrounding spaces, truncation, one byte
// past the length limit, a hyphen or underscore swapped or dropped, non-ASCII bytes, or a trailing
// NUL.
TEST(FormatNames, RefusesAnythingElse) {
  const std::string_view cases[] = {
      "",
      " html",
      "html ",
      "ht",
      "x",
      "restructuredtextx",  // 17 bytes, one past the longest name
      "markdown-github",
      "pandocmarkdown",
      "\xC3\x89PUB",        // a non-ASCII capital never folds
      "epu\xC3\x9F",
      std::string_view("json\0", 5),
  };
  for (const auto name : cases) EXPECT_EQ(parse_format_name(name), kNoFormat) << name;
}

// check_format_arg quotes kRegistryNames as the known formats, so each of them must actually
// select one.
TEST(FormatNames, EveryRegistryNameParses) {
  for (const auto name : kRegistryNames) EXPECT_NE(parse_format_name(name), kNoFormat) << name;
}

// Display names come from the index table, not from kNames: CommonMark shows as "markdown".
TEST(FormatNames, DisplayNames) {
  EXPECT_EQ(format_display_name(DocFormat::CommonMark), "markdown");
  EXPECT_EQ(format_display_name(DocFormat::PandocMarkdown), "pandoc_markdown");
  EXPECT_EQ(format_display_name(DocFormat::Latex), "latex");
  EXPECT_EQ(format_display_name(DocFormat::Plain), "plain");
}

TEST(FormatNames, UnknownNameMessageQuotesTheNameAsGiven) {
  // The expected text keeps the capital, escapes the quote and newline, then lists the fourteen
  // registry names in order.
  const auto result = check_format_arg("Foo\"\n", "output");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "unknown output format \"Foo\\\"\\n\"; known formats: markdown, commonmark, gfm, "
            "pandoc_markdown, html, docx, odt, epub, ipynb, latex, rst, asciidoc, json, plain");
  // "Tex" folds to "tex", so the success path returns Latex rather than a message.
  ASSERT_TRUE(check_format_arg("Tex", "input"));
  EXPECT_EQ(*check_format_arg("Tex", "input"), DocFormat::Latex);
}

}  // namespace
}  // namespace vel::front
