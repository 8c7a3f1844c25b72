#include <gtest/gtest.h>

#include <string_view>

#include "ast/debug_text.hpp"
#include "ast/helpers.hpp"
#include "epub/epub_writer.hpp"

namespace vel::epub {
namespace {

TEST(EpubUuid, HashesTheDebugTextOfTheBlocks) {
  EXPECT_EQ(epub_uuid_of_text("abc"), "13cc2c14-124c-b461-e71f-a2190541574b");
  EXPECT_EQ(epub_uuid_of_text("[]"), "9ce7393c-a4b0-e5ea-0961-2b07b5ecb5a5");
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
  ASSERT_GT(text.size(), std::size_t{1} << 18);
  EXPECT_EQ(epub_uuid(ast::document_from_blocks(std::move(blocks))), epub_uuid_of_text(text));
}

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

}  // namespace
}  // namespace vel::epub
