/*
 * Checks the DOCX reader's helpers one at a time against small XML snippets and hand-built states.
 * Each test parses its inputs with xml, and a DocxContext gets its style table from
 * context_with_styles. The cases cover rule and border detection, caption and definition kinds
 * taken from style names, text width from section properties, identifier and list counters, media
 * collection under the read guard, trial note reads, and table padding against the allowance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx/read/loader.hpp"
#include "docx/read/read.hpp"
#include "package/test_archive.hpp"

namespace vel::docx {
namespace {

// A snippet that does not parse is reported as a test failure and yields an empty element, so the
// remaining checks still run instead of the test aborting.
XmlElement xml(std::string_view text) {
  auto root = package::parse_xml(text);
  EXPECT_TRUE(root.has_value()) << text;
  return root ? std::move(root).value() : XmlElement{};
}

// Each id maps to a StyleEntry with the given name and no basedOn; tests that need a chain set
// based_on on the entry afterwards.
DocxContext context_with_styles(
    std::initializer_list<std::pair<std::string, std::string>> styles) {
  DocxContext context;
  for (const auto& [id, name] : styles) context.styles[id] = StyleEntry{name, std::nullopt};
  return context;
}

// Each case lists a paragraph with its expected is_rule_paragraph and has_single_bottom_border
// results. A bottom border alongside a run, or alongside another pPr child such as jc, still
// counts as a single bottom border but not as a rule. Two rectangles are not a rule, while
// white-space text around one rectangle is.
TEST(DocxParagraphs, RuleAndBottomBorder) {
  const struct {
    std::string_view paragraph;
    bool rule;
    bool bottom;
  } cases[] = {
      {"<w:p><w:pPr><w:pBdr><w:bottom w:val='single'/></w:pBdr></w:pPr></w:p>", true, true},
      {"<w:p><w:pPr><w:pBdr><w:bottom/></w:pBdr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>", false,
       true},
      {"<w:p><w:pPr><w:pBdr><w:top/><w:bottom/></w:pBdr></w:pPr></w:p>", false, false},
      {"<w:p><w:pPr><w:pBdr><w:bottom/></w:pBdr><w:jc/></w:pPr></w:p>", false, true},
      {"<w:p><w:r><w:pict><v:rect/></w:pict></w:r></w:p>", true, false},
      {"<w:p><w:r><w:pict><v:rect/><v:rect/></w:pict></w:r></w:p>", false, false},
      {"<w:p> text <w:r><w:pict> <v:rect/> </w:pict></w:r></w:p>", true, false},
      {"<w:p/>", false, false},
  };
  // Each snippet is streamed into the failure message, so a failing case names itself.
  for (const auto& c : cases) {
    const XmlElement p = xml(c.paragraph);
    EXPECT_EQ(is_rule_paragraph(p), c.rule) << c.paragraph;
    EXPECT_EQ(has_single_bottom_border(p), c.bottom) << c.paragraph;
  }
}

// Caption names match ignoring ASCII case ("Image Caption"), but "Captions" does not match.
// Definition kinds follow the basedOn chain, so "Mine" based on "D" counts as a definition.
TEST(DocxParagraphs, CaptionAndDefinitionKind) {
  DocxContext context = context_with_styles({{"Cap", "Caption"},
                                             {"TC", "table caption"},
                                             {"IC", "Image Caption"},
                                             {"Other", "Captions"},
                                             {"DT", "definition term"},
                                             {"D", "Definition"},
                                             {"Mine", "My definition"}});
  // based_on is set after context_with_styles because that helper builds every entry with no
  // parent.
  context.styles["Mine"].based_on = "D";
  // "Sub" inherits from a caption style yet carries another name, which separates the own-style
  // caption test from the chain walk.
  context.styles["Sub"] = StyleEntry{"Sub caption", std::string("Cap")};
  const auto p = [](std::string_view style) {
    return xml("<w:p><w:pPr><w:pStyle w:val='" + std::string(style) + "'/></w:pPr></w:p>");
  };
  EXPECT_TRUE(is_caption_paragraph(context, p("Cap")));
  EXPECT_TRUE(is_caption_paragraph(context, p("TC")));
  EXPECT_TRUE(is_caption_paragraph(context, p("IC")));
  EXPECT_FALSE(is_caption_paragraph(context, p("Other")));
  EXPECT_FALSE(is_caption_paragraph(context, p("Sub")));  // own style only, no chain
  EXPECT_FALSE(is_caption_paragraph(context, xml("<w:tbl/>")));
  EXPECT_EQ(definition_kind(context, p("DT")), 0);
  EXPECT_EQ(definition_kind(context, p("D")), 1);
  EXPECT_EQ(definition_kind(context, p("Mine")), 1);  // along the chain
  EXPECT_EQ(definition_kind(context, p("Cap")), 2);
  // A tbl carrying a pStyle still gives 2: only paragraphs are classified.
  EXPECT_EQ(definition_kind(context, xml("<w:tbl><w:pPr><w:pStyle w:val='D'/></w:pPr></w:tbl>")),
            2);
  // An empty context knows no style "D", so the paragraph has no chain and gives 2.
  EXPECT_EQ(definition_kind(DocxContext{}, p("D")), 2);
}

// Width is pgSz w minus the left, right and gutter margins, e.g. 12240 - 1000 - 1000 - 0 = 10240.
// A missing gutter, missing margins or a missing sectPr all give 9360. Values may be decimals or
// exponents and are not clamped: 100 - 100 - 10 - 0.5 = -10.5. The sectPr inside a sectPrChange
// never replaces the live one.
TEST(DocxLoader, TextWidth) {
  const struct {
    std::string_view document;
    double width;
  } cases[] = {
      {"<w:body><w:sectPr><w:pgSz w:w='12240'/><w:pgMar w:left='1000' w:right='1000' "
       "w:gutter='0'/></w:sectPr></w:body>",
       10240},
      {"<w:body><w:sectPr><w:pgSz w:w='12240'/><w:pgMar w:left='1000' w:right='1000'/>"
       "</w:sectPr></w:body>",
       9360},
      {"<w:body><w:sectPr/></w:body>", 9360},
      {"<w:body></w:body>", 9360},
      {"<w:body><w:sectPr><w:pgSz w:w='100'/><w:pgMar w:left='100' w:right='1e1' "
       "w:gutter='0.5'/></w:sectPr></w:body>",
       -10.5},
      // The last one counts.
      {"<w:sectPr><w:pgSz w:w='1'/><w:pgMar w:left='0' w:right='0' w:gutter='0'/></w:sectPr>"
       "<w:sectPr><w:pgSz w:w='2'/><w:pgMar w:left='0' w:right='0' w:gutter='0'/></w:sectPr>",
       2},
      // Tracked section changes: old properties empty, or none at all.
      {"<w:body><w:sectPr><w:pgSz w:w='12240'/><w:sectPrChange w:id='1'><w:sectPr/>"
       "</w:sectPrChange></w:sectPr></w:body>",
       9360},
      {"<w:body><w:sectPr><w:pgSz w:w='12240'/><w:sectPrChange w:id='1'/></w:sectPr></w:body>",
       9360},
  };
  for (const auto& c : cases) {
    // document_text_width takes the body text alone and returns a result that carries either the
    // width or a DocxError.
    const auto width = document_text_width(c.document);
    ASSERT_TRUE(width.has_value()) << c.document;
    EXPECT_EQ(*width, c.width) << c.document;
  }
  // A snippet that does not parse, outside any tracked change, fails the read.
  const auto bad = document_text_width("<w:sectPr><w:pgSz w:w='1'/><w:x></w:body>");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), DocxError::Kind::MalformedXml);
}

// A free base comes back unchanged, and a taken one gets the lowest free numeric suffix. "intro"
// is claimed first, so with "intro-1" already used the next claims give "intro-2" and then
// "intro-3".
TEST(DocxState, ClaimIdentifier) {
  DocxReadState state;
  EXPECT_EQ(claim_identifier(state, "intro"), "intro");
  state.used_identifiers.insert("intro-1");
  EXPECT_EQ(claim_identifier(state, "intro"), "intro-2");
  EXPECT_EQ(claim_identifier(state, "intro"), "intro-3");
  state.used_identifiers.insert("x");
  EXPECT_EQ(claim_identifier(state, "x"), "x-1");
}

// Arguments are instance id, level and start. The first call for an instance and level returns
// start, and each later call adds one. Level 1 of instance "2" counts apart from level 1 of
// instance "1".
TEST(DocxState, NextListNumber) {
  DocxReadState state;
  EXPECT_EQ(next_list_number(state, "1", 0, 1), 1);
  EXPECT_EQ(next_list_number(state, "1", 0, 1), 2);
  EXPECT_EQ(next_list_number(state, "1", 1, 5), 5);
  EXPECT_EQ(next_list_number(state, "2", 1, 1), 1);
  EXPECT_EQ(next_list_number(state, "1", 1, 5), 6);
  // A shallower item clears every deeper level, of every instance.
  EXPECT_EQ(next_list_number(state, "3", 0, 1), 1);
  // Instance "3" at level 0 cleared level 1 of instance "1", so that counter starts again at 5.
  EXPECT_EQ(next_list_number(state, "1", 1, 5), 5);
  EXPECT_EQ(next_list_number(state, "2", 1, 1), 1);
  // Level 0 is not deeper than the item that cleared, so instance "1" continues from 2 to 3.
  EXPECT_EQ(next_list_number(state, "1", 0, 1), 3);
  // A counter at the largest value stays there.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(next_list_number(state, "9", 2, kMax), kMax);
  EXPECT_EQ(next_list_number(state, "9", 2, kMax), kMax);
}

// Builds one Para holding an Image per url, with no attributes, alt text or title, as the tree
// collect_media scans for targets.
ast::Blocks image_blocks(std::initializer_list<std::string> urls) {
  ast::Inlines inlines;
  for (const std::string& url : urls) {
    inlines.push_back(ast::Image{Box<ast::Attr>(), {}, Box<ast::Target>(ast::Target{url, ""})});
  }
  ast::Blocks blocks;
  blocks.push_back(ast::Para{std::move(inlines)});
  return blocks;
}

TEST(DocxLoader, MediaKeys) {
  const std::string bytes = package::testing::build_archive(
      {{.name = "word/media/a.png", .content = "PNG"}, {.name = "word/b.png", .content = "B"}});
  auto archive = package::ZipArchive::open(bytes);
  ASSERT_TRUE(archive.has_value());
  const std::unordered_set<std::string> images = {"media/a.png", "/word/media/a.png",
                                                  "missing.png"};
  // Both spellings resolve to the single entry word/media/a.png: "media/a.png" relative to the
  // "word" directory and "/word/media/a.png" from the archive root. The repeated "media/a.png"
  // gives one key.
  auto media = collect_media(
      *archive,
      image_blocks({"media/a.png", "media/a.png", "/word/media/a.png", "b.png", "missing.png"}),
      images, "word");
  ASSERT_TRUE(media.has_value());
  // One key per target text as written; b.png is no image relationship; missing.png has no
  // entry.
  EXPECT_EQ(media->size(), 2u);
  EXPECT_EQ(media->at("media/a.png"), "PNG");
  EXPECT_EQ(media->at("/word/media/a.png"), "PNG");
}

TEST(DocxLoader, MediaReadsCountTowardsTheGuard) {
  // 40 << 20 is 41943040 bytes, 40 MiB per read of the entry.
  const std::string big(40 << 20, 'x');
  const std::string bytes =
      package::testing::build_archive({{.name = "word/media/a.png", .content = big}});
  auto archive = package::ZipArchive::open(bytes);
  ASSERT_TRUE(archive.has_value());
  const std::unordered_set<std::string> images = {"media/a.png", "/word/media/a.png"};
  // The same target twice is read once, so this call stays at 40 MiB under the 64 MiB (67108864)
  // limit.
  auto once = collect_media(*archive, image_blocks({"media/a.png", "media/a.png"}), images,
                            "word");
  ASSERT_TRUE(once.has_value());
  // A second spelling of the same entry reads it again on the same archive: 40 + 40 = 80 MiB
  // passes the limit.
  auto twice = collect_media(*archive, image_blocks({"/word/media/a.png"}), images, "word");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().kind(), DocxError::Kind::TooLarge);
  EXPECT_EQ(twice.error().package.sizes.limit, 67108864u);
}

// Footnote 1 holds a reference to itself, which exercises both the trial shortcut and the guard
// against a note that is still being read.
TEST(DocxNotes, TrialReadLeavesNotesUnread) {
  DocxContext context;
  context.styles["I"] = StyleEntry{"caption", std::nullopt};
  context.footnotes = xml(
      "<w:footnotes><w:footnote w:id='1'><w:p><w:r><w:footnoteReference w:id='1'/></w:r></w:p>"
      "</w:footnote></w:footnotes>");
  // The index entry points at the footnote element and gives it size 1, the amount each real read
  // adds to note_read_total.
  context.footnote_index.emplace("1", NoteEntry{&context.footnotes->children[0].element()[0], 1});
  const XmlElement p = xml("<w:p><w:r><w:footnoteReference w:id='1'/></w:r></w:p>");
  // The trial read sees one Note inline, not an image, and reads nothing.
  EXPECT_FALSE(is_table_or_image_paragraph(context, p));
  DocxReadState trial;
  trial.trial = true;
  const ast::Inlines inlines = read_inlines(context, p, trial);
  ASSERT_EQ(inlines.size(), 1u);
  EXPECT_EQ(inlines[0], ast::Inline(ast::Note{}));
  EXPECT_EQ(trial.note_read_total, 0u);
  // A real read reads the note once; the inner self-reference yields nothing.
  DocxReadState state;
  // With a limit of 100, the read of size 1 fits.
  context.note_read_limit = 100;
  const ast::Inlines real = read_inlines(context, p, state);
  ASSERT_EQ(real.size(), 1u);
  const auto& note = std::get<ast::Note>(real[0].variant());
  EXPECT_TRUE(note.blocks.empty());
  EXPECT_EQ(state.note_read_total, 1u);
}

// Padding rows to the grid draws on the document's allowance: a table needing exactly what is
// left is padded in full; with one cell less left, its last row lacks its last cell.
TEST(DocxTables, PaddingDrawsOnTheAllowance) {
  // Builds a 100-column grid, a first row with one cell spanning all 100 columns, and 50 empty
  // rows. Padding the empty rows takes 50 × 100 = 5000 cells.
  std::string text = "<w:tbl><w:tblGrid>";
  for (int i = 0; i < 100; ++i) text += "<w:gridCol w:w='10'/>";
  text += "</w:tblGrid><w:tr><w:tc><w:tcPr><w:gridSpan w:val='100'/></w:tcPr><w:p/></w:tc></w:tr>";
  for (int i = 0; i < 50; ++i) text += "<w:tr/>";
  const XmlElement table = xml(text + "</w:tbl>");
  for (const std::uint64_t allowance : {5000, 4999}) {
    const DocxContext context;
    DocxReadState state;
    state.padding_left = allowance;
    const auto block = read_table(context, table, state);
    ASSERT_TRUE(block.has_value());
    std::vector<std::size_t> counts;
    for (const ast::Row& row : std::get<Box<ast::Table>>(block->variant())->bodies.at(0).body) {
      counts.push_back(row.cells.size());
    }
    std::vector<std::size_t> expected(51, 100);
    expected.front() = 1;
    // With 4999 cells allowed, the last row gets 100 - (5000 - 4999) = 99 cells; both runs use up
    // the allowance.
    expected.back() = 100 - (5000 - allowance);
    EXPECT_EQ(counts, expected) << allowance;
    EXPECT_EQ(state.padding_left, 0u);
  }
  // A fresh state starts with the full allowance kMaxPaddingCells.
  EXPECT_EQ(DocxReadState{}.padding_left, kMaxPaddingCells);
}

}  // namespace
}  // namespace vel::docx
