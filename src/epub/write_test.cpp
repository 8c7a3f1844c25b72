#include <gtest/gtest.h>

#include <string_view>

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
