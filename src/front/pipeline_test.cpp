#include "front/pipeline.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ast/helpers.hpp"

namespace vel::front {
namespace {

constexpr std::string_view kEmptyDocument =
    R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})";

std::string error_text(std::string_view input, DocFormat from, DocFormat to) {
  const auto result = convert_core(input, from, to);
  if (result) return "(no error)";
  return convert_error_text(result.error());
}

TEST(Pipeline, JsonToJsonEndsWithOneLineFeed) {
  const auto result = convert_core(kEmptyDocument, DocFormat::Json, DocFormat::Json);
  ASSERT_TRUE(result) << convert_error_text(result.error());
  EXPECT_EQ(*result, std::string(kEmptyDocument) + "\n");
  // White space after the document is the reader's business; the output still ends once.
  const auto again = convert_core(*result, DocFormat::Json, DocFormat::Json);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *result);
}

TEST(Pipeline, ErrorTexts) {
  const struct {
    std::string_view input;
    DocFormat from, to;
    std::string_view text;
  } cases[] = {
      {kEmptyDocument, DocFormat::Latex, DocFormat::Json,
       "cannot read latex: it is an output-only format"},
      {kEmptyDocument, DocFormat::Rst, DocFormat::Docx,
       "cannot read rst: it is an output-only format"},
      {kEmptyDocument, DocFormat::AsciiDoc, DocFormat::Json,
       "cannot read asciidoc: it is an output-only format"},
      // The output-only test comes before any UTF-8 check.
      {"\xFF", DocFormat::Plain, DocFormat::Json, "cannot read plain: it is an output-only format"},
      {"\xFF", DocFormat::Html, DocFormat::Json,
       "invalid html input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xE2\x82", DocFormat::CommonMark, DocFormat::Json,
       "invalid markdown input: not UTF-8: incomplete utf-8 byte sequence from index 2"},
      {"a\xED\xA0\x80", DocFormat::PandocMarkdown, DocFormat::Json,
       "invalid pandoc_markdown input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xC3(", DocFormat::Gfm, DocFormat::Json,
       "invalid gfm input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      // The notebook check happens on the path with media too.
      {"{\xF0\x9F\x98", DocFormat::Ipynb, DocFormat::Ipynb,
       "invalid ipynb input: not UTF-8: incomplete utf-8 byte sequence from index 1"},
      {"{\xF0\x9F\x98", DocFormat::Ipynb, DocFormat::Json,
       "invalid ipynb input: not UTF-8: incomplete utf-8 byte sequence from index 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.input, c.from, c.to), c.text) << c.text;
}

TEST(Pipeline, JsonReaderFailuresAreWrapped) {
  // JSON input is not checked for UTF-8 first: its reader words its own faults.
  for (const std::string_view input : {"", "\xFF", "[", "null", "{}"}) {
    const auto result = convert_core(input, DocFormat::Json, DocFormat::Json);
    ASSERT_FALSE(result) << input;
    EXPECT_EQ(result.error().kind, ConvertError::Kind::Invalid);
    EXPECT_EQ(result.error().format, DocFormat::Json);
    EXPECT_EQ(convert_error_text(result.error()), "invalid json input: " + result.error().message);
    EXPECT_EQ(result.error().message.find("not UTF-8"), std::string::npos);
  }
}

TEST(Pipeline, ErrorTextOfEveryKind) {
  using Kind = ConvertError::Kind;
  EXPECT_EQ(convert_error_text({Kind::Invalid, DocFormat::Docx, "missing required part: x"}),
            "invalid docx input: missing required part: x");
  EXPECT_EQ(convert_error_text({Kind::OutputOnly, DocFormat::Latex, {}}),
            "cannot read latex: it is an output-only format");
  EXPECT_EQ(convert_error_text({Kind::TooLarge, DocFormat::Html, "conversion limit: x"}),
            "cannot write html: conversion limit: x");
}

TEST(Pipeline, EveryWriterRefusesPastTheOutputLimit) {
  // One word of 16 MiB and 64 bytes: every writer's output holds it whole, so every one
  // passes the limit of an input of 1 byte (16 MiB and 64 bytes), and its failure names the
  // output it could not write.
  const std::uint64_t limit = Budget(1).limit(BudgetItem::Output);
  ast::Pandoc document = ast::empty_document();
  document.blocks.emplace_back(ast::Para{{ast::Inline(ast::Str{std::string(limit, 'w')})}});
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    const auto format = static_cast<DocFormat>(i);
    Budget budget(1);
    const auto written = write_document(document, format, media::no_resources(), budget);
    ASSERT_FALSE(written) << format_display_name(format);
    EXPECT_EQ(convert_error_text(written.error()),
              "cannot write " + std::string(format_display_name(format)) +
                  ": conversion limit: the output would pass 16777280 bytes for an input of 1 "
                  "bytes");
  }
  // Without a budget of its own a write has no limit.
  EXPECT_TRUE(write_document(document, DocFormat::Plain, media::no_resources()));
}

// Answers a small PNG, bytes that are no picture, or nothing, and counts what it is asked.
class CountingResolver final : public media::ResourceResolver {
 public:
  std::optional<std::string> resolve(std::string_view reference) const override {
    ++asked[std::string(reference)];
    if (reference == "p.png") {
      return std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x02\0\0\0\x02", 24);
    }
    if (reference == "p.bin") return std::string(1000, 'x');
    return std::nullopt;
  }
  mutable std::map<std::string, int> asked;
};

TEST(Pipeline, EachImageTargetIsResolvedOncePerConversion) {
  // A part drawn thousands of times must not be fetched, copied and sniffed for each drawing,
  // whether or not it turns out to be a picture.
  ast::Pandoc document = ast::empty_document();
  for (int paragraph = 0; paragraph < 2; ++paragraph) {
    ast::Inlines inlines;
    for (const char* target : {"p.png", "p.bin", "none.png", "p.png", "p.bin", "none.png"}) {
      inlines.emplace_back(ast::Image{{}, {ast::Inline(ast::Str{"alt"})}, ast::Target{target, ""}});
    }
    document.blocks.emplace_back(ast::Para{std::move(inlines)});
  }
  for (const DocFormat format : {DocFormat::Docx, DocFormat::Odt, DocFormat::Epub,
                                 DocFormat::Ipynb}) {
    const CountingResolver resolver;
    ASSERT_TRUE(write_document(document, format, resolver)) << format_display_name(format);
    EXPECT_EQ(resolver.asked, (std::map<std::string, int>{{"none.png", 1}, {"p.bin", 1},
                                                           {"p.png", 1}}))
        << format_display_name(format);
  }
}

TEST(Pipeline, ReadsWithMediaGiveAnEmptyMapForPlainFormats) {
  const auto result = read_document_with_media(kEmptyDocument, DocFormat::Json);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->media.empty());
  EXPECT_EQ(result->document.api_version, (std::vector<std::uint32_t>{1, 23, 1}));
}

}  // namespace
}  // namespace vel::front
