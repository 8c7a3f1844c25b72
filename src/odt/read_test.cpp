/*
 * Tests the ODT reader on archives built in memory. The picture tests check that
 * read_odt_with_media collects each referenced part once, and leaves the tree identical to what
 * read_odt gives. The identifier tests run IdRegistry alongside NaiveRegistry through the same
 * heading and bookmark calls and compare their results. NaiveRegistry is a reference that searches
 * free numbers one at a time. The large run skips the reference and checks only the last
 * identifier.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ast/helpers.hpp"
#include "odt/read_ids.hpp"
#include "odt/reader.hpp"
#include "package/test_archive.hpp"

namespace vel::odt {
namespace {

using package::testing::build_archive;
using package::testing::TestEntry;

// Wraps body in an office:text element, declaring the office, text, draw and xlink prefixes the
// bodies use.
std::string content_xml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text>" +
         std::string(body) + "</office:text></office:body></office:document-content>";
}

// Builds a frame that holds one image pointing at href.
std::string picture(std::string_view href) {
  return "<draw:frame><draw:image xlink:href=\"" + std::string(href) + "\"/></draw:frame>";
}

// The expected media holds only a.png, once despite being drawn twice, and b.gif. The web URL, the
// "../d.png" reference (even though d.png exists at the archive root) and the missing part are all
// left out.
TEST(OdtReadWithMedia, KeepsEachPictureOnceAndTheSameTree) {
  const std::string body = "<text:p>" + picture("Pictures/a.png") + picture("Pictures/a.png") +
                           "</text:p><text:p>" + picture("Pictures/b.gif") +
                           picture("http://example.com/c.png") + picture("../d.png") +
                           picture("Pictures/missing.png") + "</text:p>";
  const std::string package = build_archive({
      {.name = "content.xml", .content = content_xml(body)},
      {.name = "Pictures/a.png", .content = "PNG bytes"},
      {.name = "Pictures/b.gif", .content = "GIF bytes", .method = 0},
      {.name = "d.png", .content = "outside"},
  });
  auto with_media = read_odt_with_media(package);
  ASSERT_TRUE(with_media.has_value());
  const media::MediaMap expected{{"Pictures/a.png", "PNG bytes"}, {"Pictures/b.gif", "GIF bytes"}};
  EXPECT_EQ(with_media->media, expected);
  auto plain = read_odt(package);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, with_media->document);
  EXPECT_EQ(with_media->document.blocks.size(), 2u);
}

TEST(OdtReadWithMedia, PictureNamingAPartAlreadyReadIsNotInflatedAgain) {
  // The whole archive's declared size sits exactly at the limit, so any second read of the
  // content part would pass it.
  const std::string content = content_xml("<text:p>" + picture("content.xml") + "</text:p>");
  const std::string package = build_archive({{.name = "content.xml", .content = content}});
  auto read = read_odt_with_media(package);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->media.at("content.xml"), content);
}

// The registry as a plain loop over taken numbers, to compare identifiers with.
struct NaiveRegistry {
  // Maps each bookmark name to its identifier, so a repeated name gets back the identifier it was
  // first given.
  std::map<std::string, std::string> anchor_ids;
  std::set<std::string> used_ids;
  // For each base, the next number to try, so a later request does not search from zero again.
  std::map<std::string, std::uint32_t> id_counters;

  // For base "x", the first call gives "x" and the second "x-1". If something else has already
  // taken "x-1", the loop moves on to "x-2".
  std::string unique(const std::string& base) {
    std::uint32_t n = id_counters[base];
    auto candidate = [&] { return n == 0 ? base : base + "-" + std::to_string(n); };
    std::string c = candidate();
    while (used_ids.count(c)) {
      ++n;
      c = candidate();
    }
    id_counters[base] = n + 1;
    used_ids.insert(c);
    return c;
  }
  std::string heading(const std::string& text) { return unique(ast::slugify(text)); }
  std::string anchor(const std::string& name) {
    if (auto it = anchor_ids.find(name); it != anchor_ids.end()) return it->second;
    // Every new bookmark name draws on the base "anchor", giving anchor, anchor-1, and so on.
    return anchor_ids[name] = unique("anchor");
  }
};

TEST(OdtIdentifiers, AgreeWithThePlainLoop) {
  // Headings and bookmarks whose identifiers meet: no identifier is handed out twice.
  const std::vector<std::pair<bool, std::string>> steps = {
      {true, "Intro"},     {true, "Intro"},    {false, "a"},      {false, "b"},
      {true, "Intro-1"},   {true, "a"},        {false, "c"},      {false, "anchor"},
      {true, "anchor"},    {false, "d"},       {true, "Intro"},   {true, "Intro 2"},
      {false, "intro-2"},  {true, "x-+3"},     {false, "x-+3"},   {true, "x"},
      {true, "x-3"},       {true, "x"},        {true, "b"},       {false, "e"},
      {false, "f"},        {true, "section"},  {true, "2024"},    {false, "section-1"},
      {true, "2024"},      {true, "Intro-01"}, {true, "intro-0"}, {true, "Intro"},
  };
  IdRegistry fast;
  NaiveRegistry naive;
  for (const auto& [is_heading, text] : steps) {
    if (is_heading) {
      // Streaming text labels any failure with the step that caused it.
      EXPECT_EQ(fast.heading_id(text), naive.heading(text)) << text;
    } else {
      EXPECT_EQ(fast.anchor_id(text), naive.anchor(text)) << text;
    }
  }
}

TEST(OdtIdentifiers, FreeNumbersAreFoundWithoutRewalkingTakenOnes) {
  // n headings taking the bookmark identifiers anchor-1 to anchor-n ahead of the bookmarks,
  // then n times a heading named after an earlier bookmark and two new bookmarks.
  constexpr int kSmall = 40;
  // The reference registry runs only at the small size; the large size checks the registry alone.
  constexpr int kLarge = 100000;
  for (const int n : {kSmall, kLarge}) {
    IdRegistry fast;
    NaiveRegistry naive;
    std::vector<std::string> got;
    std::vector<std::string> want;
    for (int i = 1; i <= n; ++i) {
      const std::string heading = "anchor " + std::to_string(i);
      got.push_back(fast.heading_id(heading));
      if (n == kSmall) want.push_back(naive.heading(heading));
    }
    for (int i = 0; i < n; ++i) {
      got.push_back(fast.anchor_id("b" + std::to_string(i)));
      if (n == kSmall) want.push_back(naive.anchor("b" + std::to_string(i)));
    }
    for (int i = 0; i < n; ++i) {
      const std::string heading = "b" + std::to_string(i);
      got.push_back(fast.heading_id(heading));
      got.push_back(fast.anchor_id("new" + std::to_string(2 * i)));
      got.push_back(fast.anchor_id("new" + std::to_string(2 * i + 1)));
      if (n == kSmall) {
        want.push_back(naive.heading(heading));
        want.push_back(naive.anchor("new" + std::to_string(2 * i)));
        want.push_back(naive.anchor("new" + std::to_string(2 * i + 1)));
      }
    }
    if (n == kSmall) {
      EXPECT_EQ(got, want);
    } else {
      // There are 3n bookmarks in total. The first gets "anchor". The second skips past the n
      // headings' identifiers to anchor-(n+1), and each later one takes the next number. So
      // bookmark k gets anchor-(n+k-1), and the last, k = 3n, gets anchor-(4n-1).
      EXPECT_EQ(got.back(), "anchor-" + std::to_string(4 * n - 1));
    }
  }
}

}  // namespace
}  // namespace vel::odt
