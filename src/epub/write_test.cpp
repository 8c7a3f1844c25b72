/*
 * Tests the EPUB writer's book identifier, its filtering of raw HTML comments, and the rules that
 * judge language tags, style attributes and attribute values. Most tests run a table of cases
 * through one function and stream the failing input beside the expectation. The identifier test
 * also checks that hashing a large tree piece by piece gives the same identifier as hashing its
 * whole debug text at once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "ast/debug_text.hpp"
#include "ast/helpers.hpp"
#include "epub/epub_writer.hpp"
#include "epub/write_rules.hpp"

namespace vel::epub {
namespace {

TEST(EpubUuid, HashesTheDebugTextOfTheBlocks) {
  EXPECT_EQ(epub_uuid_of_text("abc"), "13cc2c14-124c-b461-e71f-a2190541574b");
  EXPECT_EQ(epub_uuid_of_text("[]"), "9ce7393c-a4b0-e5ea-0961-2b07b5ecb5a5");
  // The empty document's identifier equals that of the text "[]", so its blocks' debug text is
  // expected to be exactly that.
  EXPECT_EQ(epub_uuid(ast::empty_document()), "9ce7393c-a4b0-e5ea-0961-2b07b5ecb5a5");
  ast::Blocks rule;
  rule.emplace_back(ast::HorizontalRule{});
  EXPECT_EQ(epub_uuid(ast::document_from_blocks(std::move(rule))),
            "29e3a90d-46ad-941c-592c-f337e83bd8b7");
  // A tree whose text is hashed in many pieces, one block among them larger than a piece:
  // the same identifier as the whole text gives.
  ast::Blocks blocks;
  for (int i = 0; i < 3000; ++i) blocks.emplace_back(ast::Para{{ast::Str{"word"}, ast::Space{}}});
  ast::Inlines long_paragraph(40000, ast::Inline(ast::Str{"x"}));
  blocks.emplace_back(ast::Para{std::move(long_paragraph)});
  const std::string text = ast::debug_text(blocks);
  // Guards the comparison below: the text must exceed 262,144 bytes, or the piecewise path would
  // not be exercised. ASSERT stops the test there instead of passing trivially.
  ASSERT_GT(text.size(), std::size_t{1} << 18);
  EXPECT_EQ(epub_uuid(ast::document_from_blocks(std::move(blocks))), epub_uuid_of_text(text));
}

// A comment holding "--" is left out, and an unclosed comment is closed with "-->". But an
// unclosed one holding "--" takes the rest of the input with it, as "a<!-- b -- c" giving "a"
// shows.
TEST(EpubRawHtml, KeepsOnlyCommentsXhtmlCanHold) {
  const struct {
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {"a<!-- b -->c", "a<!-- b -->c"},
      {"a<!-- b -- c -->d", "ad"},
      {"a<!-- b", "a<!-- b-->"},
      {"a<!-- b -- c", "a"},
      {"<!---->x<!-- y -->", "<!---->x<!-- y -->"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(epub_raw_html(c.input), c.output) << c.input;
}

// Cases cover white space trimmed as HTML reads it, "_" read as "-", and empty subtags ("en--US",
// "en_") rejected. Singletons with nothing after them ("en-x", "en-a", "x"), a one-letter language
// and a nine-letter one are rejected too. White space alone stays the empty tag.
TEST(EpubRules, LanguagesAreBcp47Tags) {
  const struct {
    std::string_view language;
    std::optional<std::string> tag;
  } cases[] = {
      {"de", "de"},
      {"pt_BR", "pt-BR"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"sl-rozaj-biske", "sl-rozaj-biske"},
      {"en-US-x-twain", "en-US-x-twain"},
      {"x-klingon", "x-klingon"},
      {"i-klingon", "i-klingon"},
      {"de-CH-1996", "de-CH-1996"},
      {"en-a-bbb-x-c", "en-a-bbb-x-c"},
      {"", ""},
      {"\n de\n", "de"},
      {"pt_BR \t", "pt-BR"},
      {" \r\n", ""},
      {"d e", std::nullopt},
      {"en_", std::nullopt},
      {"e", std::nullopt},
      {"not a tag", std::nullopt},
      {"en--US", std::nullopt},
      {"abcdefghi", std::nullopt},
      {"en-x", std::nullopt},
      {"en-a", std::nullopt},
      {"x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(language_tag(c.language), c.tag) << c.language;
}

// Rejected cases show a missing name or value, a stray brace, a url() in any case, an unclosed
// quote or parenthesis, a CSS comment and an at-rule. The empty style counts as a list.
TEST(EpubRules, StylesAreDeclarationsThatFetchNothing) {
  const struct {
    std::string_view style;
    bool kept;
  } cases[] = {
      {"color: red", true},
      {"color: red; width: 50%;", true},
      {" ; --x: 1px ;", true},
      {"font-family: 'A B', serif", true},
      {"margin: calc(1px + 2%)", true},
      {"", true},
      {"color", false},
      {": red", false},
      {"color: ", false},
      {"color: red; {", false},
      {"background: url(a.png)", false},
      {"background: URL(a.png)", false},
      {"content: 'a", false},
      {"width: calc(1px", false},
      {"color: red /* c */", false},
      {"@import x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_declaration_list(c.style), c.kept) << c.style;
}

// Accepted values may come back rewritten: "HIDDEN" as "hidden", unknown epub:type words dropped
// ("note bogus" to "note"), a space in a URL as "%20". Note that colspan rejects 0 while rowspan
// takes it.
TEST(EpubRules, ValuesAreChecked) {
  const struct {
    std::string_view element, attribute, value;
    AttributeFit fit;
    std::string_view written;
  } cases[] = {
      {"p", "dir", "rtl", AttributeFit::Yes, "rtl"},
      {"p", "dir", "x", AttributeFit::No, ""},
      {"p", "hidden", "HIDDEN", AttributeFit::Yes, "hidden"},
      {"p", "hidden", "x", AttributeFit::No, ""},
      {"p", "tabindex", "-1", AttributeFit::Yes, "-1"},
      {"p", "tabindex", "1.5", AttributeFit::No, ""},
      {"p", "lang", "pt_BR", AttributeFit::Yes, "pt-BR"},
      {"p", "role", "note", AttributeFit::Yes, "note"},
      {"section", "role", "note", AttributeFit::No, ""},
      {"p", "role", "listitem", AttributeFit::No, ""},
      {"p", "epub:type", "note bogus", AttributeFit::Yes, "note"},
      {"p", "epub:type", "a,b", AttributeFit::No, ""},
      {"p", "data-x", "1", AttributeFit::Yes, "1"},
      {"p", "data-X", "1", AttributeFit::No, ""},
      {"p", "onclick", "f()", AttributeFit::No, ""},
      {"ol", "start", "x", AttributeFit::No, ""},
      {"time", "datetime", "2020-02-30T10:00Z", AttributeFit::Yes, "2020-02-30T10:00Z"},
      {"time", "datetime", "2020-W53", AttributeFit::Yes, "2020-W53"},
      {"time", "datetime", "not a date", AttributeFit::No, ""},
      {"td", "colspan", "0", AttributeFit::No, ""},
      {"td", "rowspan", "0", AttributeFit::Yes, "0"},
      {"meter", "value", "1e-3", AttributeFit::Yes, "1e-3"},
      {"meter", "value", "inf", AttributeFit::No, ""},
      {"q", "cite", "http://e.com/a b", AttributeFit::Yes, "http://e.com/a%20b"},
      {"q", "cite", "10:30", AttributeFit::No, ""},
      {"label", "for", "a", AttributeFit::Control, "a"},
      {"p", "aria-describedby", "a b", AttributeFit::IdRefs, "a b"},
      {"svg:rect", "width", "x", AttributeFit::Yes, "x"},
      {"svg:rect", "onclick", "x", AttributeFit::No, ""},
      {"svg:title", "fill", "red", AttributeFit::No, ""},
  };
  for (const auto& c : cases) {
    std::string value(c.value);
    // With an empty type and parent, only attributes not limited by "@" or "^" can fit.
    const AttributeFit fit = attribute_fits(*element_rule(c.element), c.attribute, value, "", "");
    EXPECT_EQ(fit, c.fit) << c.element << " " << c.attribute << "=" << c.value;
    // A rejected value's contents are not part of the contract, so only accepted ones are
    // compared.
    if (fit != AttributeFit::No) {
      EXPECT_EQ(value, c.written) << c.attribute << "=" << c.value;
    }
  }
  // What an input takes depends on its type, a list item's value on its list.
  std::string value = "";
  // The empty value is a valid boolean attribute, so the answer rests only on the input's type
  // being "checkbox".
  EXPECT_EQ(attribute_fits(*element_rule("input"), "checked", value, "checkbox", ""), AttributeFit::Yes);
  EXPECT_EQ(attribute_fits(*element_rule("input"), "checked", value, "", ""), AttributeFit::No);
  value = "3";
  // A list item's value is taken only when its parent is "ol".
  EXPECT_EQ(attribute_fits(*element_rule("li"), "value", value, "", "ol"), AttributeFit::Yes);
  EXPECT_EQ(attribute_fits(*element_rule("li"), "value", value, "", "ul"), AttributeFit::No);
}

}  // namespace
}  // namespace vel::epub
