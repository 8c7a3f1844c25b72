#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "ast/walk.hpp"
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

struct Found {
  std::size_t notes = 0;
  std::size_t placeholders = 0;  // notes still holding only a raw block of no format
  std::size_t headers = 0;
  std::size_t headers_with_ids = 0;
};

void find_in(const ast::Blocks& blocks, Found& found);

void find_in(const ast::Inlines& inlines, Found& found) {
  for (const ast::Inline& inl : inlines) {
    if (const auto* note = std::get_if<ast::Note>(&inl)) {
      ++found.notes;
      const auto* raw = note->blocks.size() == 1 ? std::get_if<ast::RawBlock>(&note->blocks[0])
                                                 : nullptr;
      if (raw != nullptr && raw->format->text.empty()) ++found.placeholders;
    }
    ast::for_each_child_list(
        inl, [&](const ast::Blocks& list) { find_in(list, found); },
        [&](const ast::Inlines& list) { find_in(list, found); });
  }
}

void find_in(const ast::Blocks& blocks, Found& found) {
  for (const ast::Block& block : blocks) {
    if (const auto* header = std::get_if<ast::Header>(&block)) {
      ++found.headers;
      if (!header->attr->identifier.empty()) ++found.headers_with_ids;
    }
    ast::for_each_child_list(
        block, [&](const ast::Blocks& list) { find_in(list, found); },
        [&](const ast::Inlines& list) { find_in(list, found); });
  }
}

// The passes after conversion look only into the top-level blocks that conversion marked;
// notes and headers put anywhere (nested, in table cells, grouped into divs that close blocks
// later or never, read again from raw HTML) are all reached.
TEST(AfterConversion, ReachesEveryNoteAndHeader) {
  const struct {
    MarkdownReadFlavour flavour;
    std::string_view text;
    std::size_t notes;
    std::size_t headers;
  } cases[] = {
      {MarkdownReadFlavour::Gfm,
       "# Top[^a]\n\nplain\n\n- item[^b]\n\n  ## In item\n\n> quote[^a]\n>\n> ### In "
       "quote\n\n| a[^b] | b |\n|---|---|\n| c | d[^a] |\n\n[^a]: note a\n\n[^b]: note "
       "*b*\n",
       5, 3},
      {MarkdownReadFlavour::Markdown,
       "# Top[^a]\n\nplain\n\n<div class=x>\n\n## In div[^b]\n\ntext[^a]\n\n</div>\n\n"
       "para\n> joined[^b]\n\n| a[^a] | b |\n|---|---|\n| c `x` | d[^b] |\n\nplain\n\n"
       "<div>\n# Reread[^a]\n</div>\n\n<div>\n\n### Open\n\nlast[^b]\n\n"
       "[^a]: note a\n\n[^b]: note *b*\n",
       5, 4},
  };
  for (const auto& c : cases) {
    const auto read = read_markdown(c.text, c.flavour);
    ASSERT_TRUE(read.has_value()) << c.text;
    Found found;
    find_in(read->blocks, found);
    EXPECT_EQ(found.notes, c.notes) << c.text;
    EXPECT_EQ(found.placeholders, 0u) << c.text;
    EXPECT_EQ(found.headers, c.headers) << c.text;
    EXPECT_EQ(found.headers_with_ids, c.headers) << c.text;
  }
}

}  // namespace
}  // namespace vel::markdown
