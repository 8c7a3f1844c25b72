/*
 * Tests of the HTML reader: one XHTML chapter read both as a chapter and as a page, repeated reads
 * on several threads, a note budget carried from chapter to chapter, the per-conversion allowance
 * for column spans, and a table of source preparation cases. Each test builds its input inline and
 * compares whole trees or values.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ast/debug_text.hpp"
#include "ast/helpers.hpp"
#include "html/read/internal.hpp"
#include "html/read/reader.hpp"

namespace vel::html {
namespace {

using namespace vel::ast;

// The chapter covers an XML declaration, self-closed link and script, CDATA, comments inside a
// paragraph and between blocks, a self-closed a and div, a br, and a pre whose code ends in a line
// feed.
constexpr std::string_view kChapter = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" lang="en">
<head><title>Chapter One</title><link rel="stylesheet" href="s.css"/><script src="a.js"/></head>
<body>
<h1>Chapter <em>One</em></h1>
<p>First <![CDATA[a<b & c]]> line<!-- a remark --> ends.</p>
<a id="anchor"/>
<div class="box"/>
<p>Second<br/>line</p>
<!-- between -->
<pre><code class="language-c">int x;
</code></pre>
</body>
</html>
)";

// Each call gets a fresh default note budget. EXPECT is used because gtest's ASSERT macros need a
// void function.
Pandoc read_chapter(std::string_view text) {
  NoteBudget budget;
  auto result = read_epub_chapter(text, budget);
  EXPECT_TRUE(result.has_value());
  return std::move(result).value();
}

TEST(HtmlReader, ReadsAnXhtmlChapter) {
  const Pandoc document = read_chapter(kChapter);
  Meta meta;
  meta.insert_or_assign("lang", MetaInlines{{Str{"en"}}});
  meta.insert_or_assign("title", MetaInlines{{Str{"Chapter"}, Space{}, Str{"One"}}});
  EXPECT_EQ(document.meta, meta);
  Blocks expected;
  expected.emplace_back(Header{1, Attr{}, {Str{"Chapter"}, Space{}, Emph{{Str{"One"}}}}});
  // The CDATA becomes text, split at its spaces; the remark stays as raw HTML.
  expected.emplace_back(Para{{Str{"First"}, Space{}, Str{"a<b"}, Space{}, Str{"&"}, Space{},
                              Str{"c"}, Space{}, Str{"line"},
                              RawInline{Format{"html"}, "<!-- a remark -->"}, Space{},
                              Str{"ends."}}});
  // The self-closed a becomes an empty Span carrying its id, and the self-closed div an empty Div.
  // The class language-c gives class c, and the code's final line feed is dropped.
  expected.emplace_back(Para{{Span{Attr{"anchor", {}, {}}, {}}}});
  expected.emplace_back(Div{Attr{"", {"box"}, {}}, {}});
  expected.emplace_back(Para{{Str{"Second"}, LineBreak{}, Str{"line"}}});
  expected.emplace_back(Para{{RawInline{Format{"html"}, "<!-- between -->"}}});
  expected.emplace_back(CodeBlock{Attr{"", {"c"}, {}}, "int x;"});
  EXPECT_EQ(document.blocks, expected) << debug_text(document.blocks);
}

TEST(HtmlReader, PageAndChapterDifferInIdsAndComments) {
  const Pandoc chapter = read_chapter(kChapter);
  auto page = read_html(kChapter);
  ASSERT_TRUE(page.has_value());
  Blocks expected = chapter.blocks;
  // Generated identifiers appear only on pages, comment inlines only in chapters.
  std::get<Header>(expected[0]).attr->identifier = "chapter-one";
  auto& first = std::get<Para>(expected[1]).inlines;
  // Index 9 is the comment inline after "line"; block 5 is the paragraph made of the comment
  // between blocks.
  first.erase(first.begin() + 9);
  expected.erase(expected.begin() + 5);
  EXPECT_EQ(page.value().meta, chapter.meta);
  EXPECT_EQ(page.value().blocks, expected) << debug_text(page.value().blocks);
}

TEST(HtmlReader, ThreadsGiveIdenticalTrees) {
  std::string page;
  // Two hundred 300-byte slices starting at the h1. Each thread writes only its own counter, and
  // all four must match the reference five times.
  for (int i = 0; i < 200; ++i) page += kChapter.substr(kChapter.find("<h1>"), 300);
  const auto reference = read_html(page);
  ASSERT_TRUE(reference.has_value());
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const auto result = read_html(page);
        same[t] += result.has_value() && result.value() == reference.value() ? 1 : 0;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(same, std::vector<int>(4, 5));
}

TEST(HtmlReader, ChaptersShareTheBooksNoteBudget) {
  const std::string chapter =
      "<p><a role=\"doc-noteref\" href=\"#n\">1</a><a role=\"doc-noteref\" href=\"#n\">2</a>"
      "</p><aside role=\"doc-endnotes\"><p id=\"n\">" + std::string(1000, 'x') + "</p></aside>";
  // Each copy is a Plain and a Str of 1000 bytes.
  NoteBudget budget(NoteCost{kMaxNoteCopyNodes, 5000});
  ASSERT_TRUE(read_epub_chapter(chapter, budget).has_value());
  // Two copies of one Plain and one Str each cost 4 nodes and 2000 bytes, so 5000 falls to 3000.
  // The second chapter leaves 1000, and the third, needing 2000, fails.
  EXPECT_EQ(budget.remaining(), (NoteCost{kMaxNoteCopyNodes - 4, 3000}));
  ASSERT_TRUE(read_epub_chapter(chapter, budget).has_value());
  const auto third = read_epub_chapter(chapter, budget);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(html_error_text(third.error()),
            "footnote references copy more than 268435456 bytes of text");
}

// Colspans add columns past a table's cells from one allowance per conversion: a page asking
// for exactly the allowance gets it all, and a column asked for past it is not added.
TEST(HtmlReader, ColumnSpansShareOneAllowance) {
  // Each 1000-column cell adds 999 columns past itself, so the loop takes 999 from asked per cell,
  // and the last cell spans asked+1 to add the rest. The result holds the first table's column
  // count, the second table's, and the first table's cell count.
  const auto colspecs = [](std::uint64_t asked) {
    // One row: 1000-column cells, then one cell spanning the rest of what is asked.
    std::string page = "<table><tr>";
    std::uint64_t cells = 0;
    for (; asked >= 999; asked -= 999, ++cells) page += "<td colspan=1000>";
    page += "<td colspan=" + std::to_string(asked + 1) + "></table>";
    page += "<table><tr><td colspan=3><td></table>";
    auto document = read_html(page);
    EXPECT_TRUE(document.has_value());
    std::vector<std::size_t> counts;
    for (const Block& block : document.value().blocks) {
      // Assumes every block the page yields is a table.
      counts.push_back(std::get<Box<Table>>(block.variant())->colspecs.size());
    }
    counts.push_back(cells + 1);
    return counts;
  };
  // The first table's cells and the columns its spans add; the second table's two cells and
  // the two its first span adds while the allowance lasts.
  const auto at = colspecs(read::kMaxSpanColumns - 2);
  // With two columns of allowance left, the second table gets both: 2 cells + 2 = 4. With one left
  // it gets 3, and past the allowance only its 2 cells.
  EXPECT_EQ(at, (std::vector<std::size_t>{at[2] + read::kMaxSpanColumns - 2, 4, at[2]}));
  const auto one_more = colspecs(read::kMaxSpanColumns - 1);
  EXPECT_EQ(one_more, (std::vector<std::size_t>{one_more[2] + read::kMaxSpanColumns - 1, 3, one_more[2]}));
  const auto past = colspecs(read::kMaxSpanColumns + 5000);
  EXPECT_EQ(past, (std::vector<std::size_t>{past[2] + read::kMaxSpanColumns, 2, past[2]}));
}

TEST(HtmlReader, PreparesTheSource) {
  // Tabs stop every four columns: a tab after "<p>" (column 3) gives one space, and é, two bytes,
  // counts as one column. "<prefix>" and "\r\n" keep a single line feed, and a lone or unfinished
  // tag is copied unchanged.
  const struct {
    std::string_view input;
    std::string_view prepared;
  } cases[] = {
      {"a\tb", "a   b"},
      {"\tx\n\ty", "    x\n    y"},
      {"\u00e9\tx", "\u00e9   x"},
      {"<p>\tx", "<p> x"},
      {"<pre>\nx", "<pre>\n\nx"},
      {"<PRE class=x>\nx", "<PRE class=x>\n\nx"},
      {"<prefix>\nx", "<prefix>\nx"},
      {"<pre>\r\nx", "<pre>\r\nx"},
      {"<pre title=\">\">\nx", "<pre title=\">\">\n\nx"},
      {"<![CDATA[a<b & c]]>", "a&lt;b &amp; c"},
      {"<?xml version=\"1.0\"?><p>", "<p>"},
      {"<!-- <div/> -->", "<!-- <div/> -->"},
      {"<div/>text", "<div/></div>text"},
      {"<br/><img src=\"x\"/>", "<br/><img src=\"x\"/>"},
      {"<svg:rect/>", "<svg:rect/></svg:rect>"},
      {"<p title='a>b'/>", "<p title='a>b'/></p>"},
      {"<script>if (a<b/>) {}</script>", "<script>if (a<b/>) {}</script>"},
      {"<SCRIPT>a<b/></script>", "<SCRIPT>a<b/></script>"},
      {"<title/><p/>", "<title/></title><p/></p>"},
      {"<script src=\"a.js\"/><p/>", "<script src=\"a.js\"/></script><p/></p>"},
      {"<plaintext/><p/>", "<plaintext/><p/>"},
      {"a < b <", "a < b <"},
      {"<p title=\"x", "<p title=\"x"},
  };
  for (const auto& c : cases) EXPECT_EQ(prepare_html_source(c.input), c.prepared) << c.input;
}

}  // namespace
}  // namespace vel::html
