// The whole-document entry: the root, records, citations and variant contents.
#include <gtest/gtest.h>

#include <string>

#include "ast/debug_text.hpp"
#include "ast/json_read.hpp"
#include "ast/test_support.hpp"

namespace vel::ast {
namespace {

using test_support::read_error;

// A document whose only block is block.
std::string with_block(std::string_view block) {
  // The wrapper before the block is 51 characters long, so the block's first byte sits at offset
  // 51 and the columns in the messages below count from the start of this prefix, not from the
  // block.
  return R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[)" + std::string(block) + "]}";
}

// The smallest root must read the same in four forms: as an object with trailing spaces, tabs, CR
// and LF; as the three-element array; with its keys reversed; and with whitespace around every
// token.
TEST(JsonRecords, Root) {
  const std::string smallest = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})";
  auto doc = tree_from_json(smallest + "\n\r\n  \t");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->api_version, (std::vector<std::uint32_t>{1, 23, 1}));
  EXPECT_TRUE(doc->meta.empty());
  EXPECT_TRUE(doc->blocks.empty());
  for (std::string_view same : {R"([[1,23,1],{},[]])",
                                R"({"blocks":[],"meta":{},"pandoc-api-version":[1,23,1]})",
                                R"( { "meta" : { } , "pandoc-api-version" : [ 1 , 23 , 1 ] , "blocks" : [ ] } )"}) {
    auto other = tree_from_json(same);
    ASSERT_TRUE(other) << same;
    EXPECT_EQ(*other, *doc) << same;
  }

  // An unknown member placed before the known ones is skipped, not decoded, so its deep nesting,
  // its escape and the bytes that are not UTF-8 inside its string do not fail the read, because
  // skip_string checks no UTF-8. substr(1) drops the opening brace so that the known members
  // continue the same object.
  const std::string extra =
      R"({"x":{"deep":[[[[{"y":"\u0041"}]]]],"bad":")" "\xff\xfe" R"("},)" + smallest.substr(1);
  EXPECT_EQ(read_error(extra), "ok");

  // The columns follow from the reader's rules. smallest is 53 characters long, so an extra byte
  // at offset 53 is reported one past it, at column 54. In the duplicate-key cases the reader
  // skips the whitespace after the repeated key before reporting, so both report the colon's
  // offset, 47.
  const struct {
    std::string input;
    std::string_view message;
  } cases[] = {
      {smallest + "x", "trailing characters at line 1 column 54"},
      {smallest + smallest, "trailing characters at line 1 column 54"},
      {"{}", "missing field `pandoc-api-version` at line 1 column 2"},
      {R"({"pandoc-api-version":[1,23,1],"blocks":[]})", "missing field `meta` at line 1 column 43"},
      {R"({"pandoc-api-version":[1,23,1],"meta":{}})", "missing field `blocks` at line 1 column 41"},
      {"[]", "invalid length 0, expected struct Pandoc with 3 elements at line 1 column 2"},
      {"[[],{}]", "invalid length 2, expected struct Pandoc with 3 elements at line 1 column 7"},
      {"[[],{},[],1]", "trailing characters at line 1 column 11"},
      {"[[],{},[],]", "trailing comma at line 1 column 11"},
      {"null", "invalid type: null, expected struct Pandoc at line 1 column 4"},
      {"\"doc\"", "invalid type: string \"doc\", expected struct Pandoc at line 1 column 5"},
      {R"({"pandoc-api-version":[1,23,1],"meta":{},"meta":{},"blocks":[]})",
       "duplicate field `meta` at line 1 column 47"},
      {R"({"pandoc-api-version":[],"pandoc-api-version"  :[]})",
       "duplicate field `pandoc-api-version` at line 1 column 47"},
      {R"({"pandoc-api-version":{}})", "invalid type: map, expected a sequence at line 1 column 22"},
      {R"({"meta":[]})", "invalid type: sequence, expected a map at line 1 column 8"},
      {R"({"blocks":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
  };
  // Each case is checked on its own, so one mismatch does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.message) << c.input;
}

// Records written as arrays must have exactly their size. One element too few gives a length error
// naming the tuple. One too many gives "trailing characters" at the extra comma. A wrong kind
// gives an invalid-type message. An unknown enum name lists every accepted name.
TEST(JsonRecords, FixedLengthRecords) {
  const struct {
    std::string_view block;
    std::string_view message;
  } cases[] = {
      {R"({"t":"CodeBlock","c":[{"a":1},""]})",
       "invalid type: map, expected a tuple of size 3 at line 1 column 73"},
      {R"({"t":"CodeBlock","c":[["id",[]],""]})",
       "invalid length 2, expected a tuple of size 3 at line 1 column 82"},
      {R"({"t":"CodeBlock","c":[["id",[],[],[]],""]})", "trailing characters at line 1 column 86"},
      {R"({"t":"CodeBlock","c":[["id",[],[["k"]]],""]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 88"},
      {R"({"t":"CodeBlock","c":[["id",[1],[]],""]})",
       "invalid type: integer `1`, expected a string at line 1 column 81"},
      {R"({"t":"Header","c":[1,["",[],[]]]})",
       "invalid length 2, expected tuple variant Block::Header with 3 elements at line 1 column 83"},
      {R"({"t":"Header","c":{}})",
       "invalid type: map, expected tuple variant Block::Header at line 1 column 69"},
      {R"({"t":"OrderedList","c":[[1,{"t":"Decimal"}],[]]})",
       "invalid length 2, expected a tuple of size 3 at line 1 column 94"},
      {R"({"t":"OrderedList","c":[[1,{"t":"Decimal"},{"t":"Dot"}],[]]})",
       "unknown variant `Dot`, expected one of `DefaultDelim`, `Period`, `OneParen`, `TwoParens` "
       "at line 1 column 104"},
      {R"({"t":"OrderedList","c":[[1,{"t":"Roman"},{"t":"Period"}],[]]})",
       "unknown variant `Roman`, expected one of `DefaultStyle`, `Example`, `Decimal`, "
       "`LowerRoman`, `UpperRoman`, `LowerAlpha`, `UpperAlpha` at line 1 column 90"},
      {R"({"t":"Figure","c":[["",[],[]],[null],[]]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 87"},
      {R"({"t":"DefinitionList","c":[[[]]]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 82"},
      {R"({"t":"Table","c":[["",[],[]],[null,[]],[],[["",[],[]],[]],[],[["",[],[]],[]],0]})",
       "trailing characters at line 1 column 129"},
      {R"({"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"}]],[["",[],[]],[]],[],[["",[],[]],[]]]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 110"},
      {R"({"t":"Table","c":[["",[],[]],[null,[]],[],[["",[],[]],[[["",[],[]],[[["",[],[]],{"t":"AlignLeft"},1,1]]]]],[],[["",[],[]],[]]]})",
       "invalid length 4, expected a tuple of size 5 at line 1 column 153"},
      {R"({"t":"Table","c":[["",[],[]],[null,[]],[],[["",[],[]],[]],[[["",[],[]],0,[]]],[["",[],[]],[]]]})",
       "invalid length 3, expected a tuple of size 4 at line 1 column 127"},
      {R"({"t":"Div","c":[["",[],[]]]})",
       "invalid length 1, expected tuple variant Block::Div with 2 elements at line 1 column 78"},
      {R"({"t":"Para","c":[{"t":"Link","c":[["",[],[]],[],["u","t",""]]}]})",
       "trailing characters at line 1 column 109"},
  };
  // Every block here is wrapped as the only block of a root, so the columns include the
  // 51-character prefix.
  for (const auto& c : cases) EXPECT_EQ(read_error(with_block(c.block)), c.message) << c.block;
}

// One citation in three forms must give the same tree: keys in order, keys reversed with an
// unknown key, and a six-element array. The unknown key holds 1e400, which is only scanned while
// it is skipped, so it raises no range error.
TEST(JsonRecords, Citations) {
  // The citation goes inside a Cite with no inlines, itself inside a Plain block.
  const auto cite = [](std::string_view citation) {
    return with_block(R"({"t":"Plain","c":[{"t":"Cite","c":[[)" + std::string(citation) + "],[]]}]}");
  };
  // The debug text that every accepted form below must produce.
  const std::string expected =
      R"([Plain([Cite([Citation { citation_id: "k", citation_prefix: [Str("p")], citation_suffix: [], )"
      R"(citation_mode: AuthorInText, citation_note_num: -3, citation_hash: 9 }], [])])])";
  for (std::string_view form :
       {R"({"citationId":"k","citationPrefix":[{"t":"Str","c":"p"}],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":-3,"citationHash":9})",
        R"({"citationHash":9,"x":[1e400],"citationNoteNum":-3,"citationMode":{"t":"AuthorInText"},"citationSuffix":[],"citationPrefix":[{"t":"Str","c":"p"}],"citationId":"k"})",
        R"(["k",[{"t":"Str","c":"p"}],[],{"t":"AuthorInText"},-3,9])"}) {
    auto doc = tree_from_json(cite(form));
    ASSERT_TRUE(doc) << json_error_text(doc.error());
    EXPECT_EQ(debug_text(doc->blocks), expected) << form;
  }
  // A five-element array is a length error, and a seventh element is reported as trailing
  // characters. A fractional citationNoteNum is rejected as a floating-point type by the i64
  // reader.
  const struct {
    std::string_view citation;
    std::string_view message;
  } cases[] = {
      {R"({"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":1})",
       "missing field `citationHash` at line 1 column 201"},
      {R"({})", "missing field `citationId` at line 1 column 89"},
      {R"({"citationId":"k","citationId":"k"})", "duplicate field `citationId` at line 1 column 117"},
      {R"(["k",[],[],{"t":"AuthorInText"},1])",
       "invalid length 5, expected struct Citation with 6 elements at line 1 column 121"},
      {R"(["k",[],[],{"t":"AuthorInText"},1,2,3])", "trailing characters at line 1 column 124"},
      {R"("k")", "invalid type: string \"k\", expected struct Citation at line 1 column 90"},
      {R"({"citationNoteNum":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 109"},
  };
  // The failing cases run through the same Cite wrapper as the accepted forms.
  for (const auto& c : cases) EXPECT_EQ(read_error(cite(c.citation)), c.message) << c.citation;
}

}  // namespace
}  // namespace vel::ast
