/*
 * Tests the EPUB reader on a small archive built in memory: resolving hrefs against the package
 * directory, chapter anchors, which media a chapter's images pull in, and footnote asides. book()
 * writes a container pointing at an OPF whose one-item spine names the given chapter, plus one
 * image file.
 */
#include <gtest/gtest.h>

#include <string>

#include "epub/epub_reader.hpp"
#include "package/test_archive.hpp"

namespace vel::epub {
namespace {

using package::testing::build_archive;
using package::testing::TestEntry;

const char* const kContainer =
    R"(<container><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>)";

std::string book(const std::string& chapter) {
  return build_archive({
      {.name = "META-INF/container.xml", .content = kContainer},
      {.name = "OEBPS/content.opf",
       .content = R"(<package><manifest><item id="c" href="text/ch1.xhtml"/></manifest>)"
                  R"(<spine><itemref idref="c"/></spine></package>)"},
      {.name = "OEBPS/text/ch1.xhtml", .content = chapter},
      {.name = "OEBPS/images/a.png", .content = "PNGBYTES"},
  });
}

TEST(EpubPaths, ResolveAndAnchor) {
  // The ".." climbs out of the base "OEBPS", so the image resolves to "images/a.png".
  EXPECT_EQ(resolve_href("OEBPS", "../images/a.png"), "images/a.png");
  EXPECT_EQ(resolve_href("", "a/./b//c"), "a/b/c");
  // A ".." above the root is dropped, and so is the fragment.
  EXPECT_EQ(resolve_href("", "../../x#frag"), "x");
  EXPECT_EQ(resolve_href("OEBPS", "/images/a.png"), "OEBPS/images/a.png");
  EXPECT_EQ(chapter_anchor("text/ch01.xhtml#sec"), "ch01.xhtml");
  // A path ending in "/" names no file, so its anchor is empty.
  EXPECT_EQ(chapter_anchor("dir/"), "");
}

TEST(EpubMedia, OneEntryPerTargetAndNoneWithoutMedia) {
  const std::string bytes = book(
      R"(<html><body><p><img src="../images/a.png"/><img src="../images/a.png"/>)"
      R"(<img src="../images/a.png#f"/><img src="../images/none.png"/></p></body></html>)");
  auto with = read_epub_with_media(bytes);
  ASSERT_TRUE(with);
  // Two entries: the repeated target counts once, "#f" is its own key, and none.png, absent from
  // the archive, gives none.
  ASSERT_EQ(with->media.size(), 2u);
  EXPECT_EQ(with->media.at("images/a.png"), "PNGBYTES");
  EXPECT_EQ(with->media.at("images/a.png#f"), "PNGBYTES");
  auto without = load_epub_package(bytes, false);
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->media.empty());
}

TEST(EpubAsides, UnclosedAsidesInLinearTime) {
  std::string text = "<!--";
  // A hundred thousand unclosed asides sit inside a comment; only the aside after it is a note.
  for (int i = 0; i < 100000; ++i) text += "<aside>";
  text += "--><aside epub:type=\"footnote\" id=\"n\"><p>x</p></aside>";
  ast::NoteBudget budget;
  auto notes = extract_footnote_asides(text, budget);
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->size(), 1u);
}

}  // namespace
}  // namespace vel::epub
