#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "markdown/read/reader.hpp"

namespace vel::markdown {
namespace {

// References to one note holding a single word of 1 MiB: 256 copies are exactly the byte cap.
std::string word_note_references(std::size_t references) {
  std::string text;
  for (std::size_t i = 0; i < references; ++i) text += "[^n]";
  text += "\n\n[^n]: ";
  text.append(std::size_t{1} << 20, 'a');
  text += '\n';
  return text;
}

TEST(NoteCopies, CapTheBytesOfTextCopied) {
  for (const auto flavour : {MarkdownReadFlavour::Gfm, MarkdownReadFlavour::Markdown}) {
    {
      const auto read = read_markdown(word_note_references(256), flavour);
      ASSERT_TRUE(read.has_value());
      const auto& inlines = std::get<ast::Para>(read->blocks.at(0)).inlines;
      ASSERT_EQ(inlines.size(), 256u);
      for (const ast::Inline& inl : inlines) {
        const ast::Blocks& note = std::get<ast::Note>(inl).blocks;
        const ast::Inline& word = std::get<ast::Para>(note.at(0)).inlines.at(0);
        EXPECT_EQ(std::get<ast::Str>(word).text.size(), std::size_t{1} << 20);
      }
    }  // the copies are freed before the next read
    const auto failed = read_markdown(word_note_references(257), flavour);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, MarkdownError::Kind::TooManyNoteCopies);
    EXPECT_EQ(markdown_error_text(failed.error()),
              "footnote references copy more than 268435456 bytes of text");
  }
}

}  // namespace
}  // namespace vel::markdown
