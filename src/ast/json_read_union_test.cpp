// Tagged unions and buffered content: the object and array forms, tags, "c" before "t",
// and every message with its position.
#include <gtest/gtest.h>

#include <string>

#include "ast/debug_text.hpp"
#include "ast/json_read.hpp"
#include "ast/json_read_buffered.hpp"
#include "ast/json_read_seq.hpp"
#include "ast/json_read_union.hpp"
#include "ast/json_write.hpp"

namespace vel::ast {
namespace {

// Reads input as one value from the text with read(JsonReader&, T&); the debug text of the
// value, or the full error message.
template <class T, class Read, class Show>
std::string from_text(std::string_view input, Read read, Show show) {
  // One reader over the whole input, so the columns in messages are columns of input itself.
  json::JsonReader r(input);
  T value{};
  if (auto s = read(r, value); !s) return json_error_text(s.error());
  // The readers stop after one value, so leftover non-whitespace is reported instead of a result,
  // and a case that leaves bytes behind fails visibly.
  if (r.peek_ws() != json::kEnd) return "bytes left";
  return show(value);
}

// Copies input first, then reads the copy; messages from a copy carry no position.
template <class T, class Read, class Show>
std::string from_copy(std::string_view input, Read read, Show show) {
  json::JsonReader r(input);
  json::BufferedValue copy;
  // Buffering parses the whole input first, so its syntax, range and depth errors keep the
  // reader's position.
  if (auto s = json::buffer_value(r, copy); !s) return json_error_text(s.error());
  T value{};
  // Reading the copy gives unpositioned messages, and no trailing-byte check is made here.
  if (auto s = read(copy, value); !s) return json_error_text(s.error());
  return show(value);
}

// Generic lambda, so debug_text picks its overload for Inline, Block or any other node type.
auto show_node = [](const auto& node) { return debug_text(node); };
// The readers are templates. Wrapping them in generic lambdas lets from_text and from_copy pass
// either a JsonReader or a BufferedValue and reach the matching instantiation.
auto read_inline = [](auto& in, Inline& x) { return json::read_inline(in, x); };
auto read_block = [](auto& in, Block& x) { return json::read_block(in, x); };

std::string inline_text(std::string_view input) {
  return from_text<Inline>(input, read_inline, show_node);
}

// The expected part of unknown-variant messages for Inline, with the names in kInlineNames order.
constexpr std::string_view kInlineList =
    "one of `Str`, `Emph`, `Underline`, `Strong`, `Strikeout`, `Superscript`, `Subscript`, "
    "`SmallCaps`, `Quoted`, `Cite`, `Code`, `Space`, `SoftBreak`, `LineBreak`, `Math`, "
    "`RawInline`, `Link`, `Image`, `Note`, `Span`";

// Columns are 1-based within the one-line input. Missing-field messages point at the closing brace
// because finish_union runs after close_object. A duplicate key points after the repeated key, and
// a space before its colon moves {"t":"Space","t" :"Space"} from 16 to 17.
TEST(JsonUnion, FormsAndMessagesFromTheText) {
  // Names are matched case-sensitively, so "str" is unknown.
  const std::string unknown_str = "unknown variant `str`, expected " + std::string(kInlineList);
  // The tag is read before copied content is interpreted, so {"c":{"x":1},"t":"Nope"} reports the
  // name. A syntax error inside copied content, as in [1,], fails during buffering before the tag
  // is seen, and 1e400 in a skipped member is accepted.
  const struct {
    std::string_view input;
    std::string result;
  } cases[] = {
      {R"({"t":"Space"})", "Space"},
      {R"({"t":"Space","c":null})", "Space"},
      {R"({"c":null,"t":"Space"})", "Space"},
      {R"(["Space",null])", "Space"},
      {R"( { "t" : "Str" , "c" : "a" } )", R"(Str("a"))"},
      {R"({"t":"Space","c":[]})",
       "invalid type: sequence, expected unit variant Inline::Space at line 1 column 17"},
      {R"(["Space"])", "invalid length 1, expected adjacently tagged enum Inline at line 1 column 9"},
      {"[]", "invalid length 0, expected adjacently tagged enum Inline at line 1 column 2"},
      {R"(["Space",[]])",
       "invalid type: sequence, expected unit variant Inline::Space at line 1 column 9"},
      {R"({"t":"Str"})", "missing field `c` at line 1 column 11"},
      {R"({"c":"x"})", "missing field `t` at line 1 column 9"},
      {"{}", "missing field `t` at line 1 column 2"},
      {R"({"x":1})", "missing field `t` at line 1 column 7"},
      {R"({"t":"Space","t":"Space"})", "duplicate field `t` at line 1 column 16"},
      {R"({"t":"Space","t" :"Space"})", "duplicate field `t` at line 1 column 17"},
      {R"({"c":"a","t":"Str","t":"Emph"})", "duplicate field `t` at line 1 column 22"},
      {R"({"t":"Str","c":"a","c":"b"})", "duplicate field `c` at line 1 column 22"},
      {R"({"c":"a","c":"b","t":"Str"})", "duplicate field `c` at line 1 column 12"},
      {R"({"x":{"y":[1,2]},"t":"Str","z":null,"c":"a","w":true})", R"(Str("a"))"},
      {R"({"\u0074":"Space"})", "Space"},
      {R"({"T":"Space","t ":1,"tag":2,"t":"Space"})", "Space"},
      {R"({"t":"str","c":"a"})", unknown_str + " at line 1 column 10"},
      {R"({"t":"Quoted","c":[{"t":"Single"},[]]})",
       "unknown variant `Single`, expected `SingleQuote` or `DoubleQuote` at line 1 column 32"},
      {R"({"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],)"
       R"("citationMode":{"t":"Normal"},"citationNoteNum":1,"citationHash":0}],[]]})",
       "unknown variant `Normal`, expected one of `AuthorInText`, `SuppressAuthor`, "
       "`NormalCitation` at line 1 column 104"},
      {R"({"c":{"x":1},"t":"Nope"})", "unknown variant `Nope`, expected " +
                                          std::string(kInlineList) + " at line 1 column 23"},
      {R"({"c":[1,],"t":"Nope"})", "trailing comma at line 1 column 9"},
      {R"({"t":{"Str":null},"c":"a"})", R"(Str("a"))"},
      {R"({"t":{ "Space" : null }})", "Space"},
      {R"({"t":{"Str":1},"c":"a"})", "invalid type: integer `1`, expected unit at line 1 column 13"},
      {R"({"t":{"Str":{}},"c":"a"})", "invalid type: map, expected unit at line 1 column 12"},
      {R"({"t":{},"c":"a"})", "expected value at line 1 column 7"},
      {R"({"t":{"Str":null,"x":1},"c":"a"})", "expected value at line 1 column 17"},
      {R"({"t":{"Str":null)", "EOF while parsing an object at line 1 column 16"},
      {R"({"t":{"Nope":null}})", "unknown variant `Nope`, expected " + std::string(kInlineList) +
                                     " at line 1 column 12"},
      {R"({"t":{5:null}})", "invalid type: integer `5`, expected variant identifier at line 1 column 7"},
      {R"({"t":0,"c":"a"})", "expected value at line 1 column 6"},
      {R"({"t":null})", "expected value at line 1 column 6"},
      {R"({"t":["Str"]})", "expected value at line 1 column 6"},
      {R"({"t":)", "EOF while parsing a value at line 1 column 5"},
      {R"([0,"a"])", "invalid type: integer `0`, expected variant identifier at line 1 column 2"},
      {R"([{"Str":null},"a"])", "invalid type: map, expected variant identifier at line 1 column 1"},
      {R"(["Str","a","b"])", "trailing characters at line 1 column 12"},
      {R"(["Str","a",])", "trailing comma at line 1 column 12"},
      {R"(["Nope","a"])", "unknown variant `Nope`, expected " + std::string(kInlineList) +
                              " at line 1 column 7"},
      {R"("Space")",
       "invalid type: string \"Space\", expected adjacently tagged enum Inline at line 1 column 7"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum Inline at line 1 column 1"},
      {R"({"t":"Quoted","c":{"a":1}})",
       "invalid type: map, expected tuple variant Inline::Quoted at line 1 column 18"},
      {R"({"t":"Quoted","c":[{"t":"SingleQuote"}]})",
       "invalid length 1, expected tuple variant Inline::Quoted with 2 elements at line 1 column 39"},
      {R"({"t":"Link","c":[["",[],[]],[],["u"]]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 36"},
      {R"({"t":"Str","c":"a","x":1e400})", R"(Str("a"))"},
  };
  // Each case gets a fresh reader through inline_text, and the input is printed when a case fails.
  for (const auto& c : cases) EXPECT_EQ(inline_text(c.input), c.result) << c.input;
}

// Blocks whose "c" comes first, so the content is buffered and read from the copy, and its errors
// take the position where reading the copy finished.
TEST(JsonUnion, ContentBeforeTag) {
  // A Plain content array holding one Str whose extra member x nests kMaxJsonDepth brackets. In
  // the error column, 5 is the length of {"c": and 24 is the prefix up to x's colon; the error
  // falls on x's bracket number kMaxJsonDepth - 3, since three levels are already open.
  const std::string deep_extra = "[{\"t\":\"Str\",\"c\":\"a\",\"x\":" + std::string(json::kMaxJsonDepth, '[') +
                                 std::string(json::kMaxJsonDepth, ']') + "}]";
  // {"c":[[20,"a"]],"t":"Plain"} reports column 28, the outer closing brace, which is bumped past
  // after the copy fails. Nested unions in the copy follow copy rules: {} as a unit tag and
  // numeric array tags are accepted, negative and float tags are not.
  const struct {
    std::string input;
    std::string result;
  } cases[] = {
      {R"({"c":[{"t":"Str","c":"a"}],"t":"Para"})", R"(Para([Str("a")]))"},
      {R"({"c":[{"c":"a","t":"Str"}],"t":"Para"})", R"(Para([Str("a")]))"},
      {R"({"c":[{"c":"a","x":[1],"t":"Str"}],"x":{},"t":"Para","y":0})", R"(Para([Str("a")]))"},
      {R"({"c":[1],"t":"Nope"})",
       "unknown variant `Nope`, expected one of `Plain`, `Para`, `LineBlock`, `CodeBlock`, "
       "`RawBlock`, `BlockQuote`, `OrderedList`, `BulletList`, `DefinitionList`, `Header`, "
       "`HorizontalRule`, `Table`, `Figure`, `Div` at line 1 column 19"},
      {R"({"c":1,"t":"Para"})", "invalid type: integer `1`, expected a sequence at line 1 column 18"},
      {R"({"c":1,"t":"Para" })", "invalid type: integer `1`, expected a sequence at line 1 column 19"},
      {R"({"c":1,"t":"Para" ,"x":2})",
       "invalid type: integer `1`, expected a sequence at line 1 column 18"},
      // Faults in the copy surface before a repeated "t" that follows.
      {R"({"c":1,"t":"Para","t":"Plain"})",
       "invalid type: integer `1`, expected a sequence at line 1 column 17"},
      {R"({"c":[],"t":"Para","t":"Plain"})", "duplicate field `t` at line 1 column 22"},
      // A number too large and nesting past the budget fail while the content is copied,
      // also inside members that the text reader would skip.
      {R"({"c":[{"t":"Str","c":"a","x":1e400}],"t":"Plain"})", "number out of range at line 1 column 34"},
      {"{\"t\":\"Plain\",\"c\":" + deep_extra + "}", "Plain([Str(\"a\")])"},
      {"{\"c\":" + deep_extra + ",\"t\":\"Plain\"}",
       "recursion limit exceeded at line 1 column " + std::to_string(5 + 24 + json::kMaxJsonDepth - 3)},
      {R"({"c":[{"t":{"Str":{}},"c":"a"}],"t":"Plain"})", R"(Plain([Str("a")]))"},
      {R"({"c":[{"t":{"Str":null},"c":"a"}],"t":"Plain"})", R"(Plain([Str("a")]))"},
      {R"({"c":[{"t":7}],"t":"Plain"})",
       "invalid type: integer `7`, expected string or map at line 1 column 27"},
      {R"({"c":[{"t":{}}],"t":"Plain"})",
       "invalid value: map, expected map with a single key at line 1 column 28"},
      {R"({"c":[{"t":{"Str":null,"Emph":null}}],"t":"Plain"})",
       "invalid value: map, expected map with a single key at line 1 column 50"},
      {R"({"c":[{"t":{"Str":1},"c":"a"}],"t":"Plain"})",
       "invalid type: integer `1`, expected unit at line 1 column 43"},
      {R"({"c":[[0,"a"]],"t":"Plain"})", R"(Plain([Str("a")]))"},
      {R"({"c":[[20,"a"]],"t":"Plain"})",
       "invalid value: integer `20`, expected variant index 0 <= i < 20 at line 1 column 28"},
      {R"({"c":[[-1,"a"]],"t":"Plain"})",
       "invalid type: integer `-1`, expected variant identifier at line 1 column 28"},
      {R"({"c":[[1.0,"a"]],"t":"Plain"})",
       "invalid type: floating point `1.0`, expected variant identifier at line 1 column 29"},
      {R"({"c":[["Str","a","b"]],"t":"Plain"})",
       "invalid length 3, expected 2 elements in sequence at line 1 column 35"},
      {R"({"c":[["Str"]],"t":"Plain"})",
       "invalid length 1, expected adjacently tagged enum Inline at line 1 column 27"},
      {R"({"c":[[]],"t":"Plain"})",
       "invalid length 0, expected adjacently tagged enum Inline at line 1 column 22"},
      {R"({"c":[[27]],"t":"Plain"})",
       "invalid value: integer `27`, expected variant index 0 <= i < 20 at line 1 column 24"},
      {R"({"c":[{"t":"Space","c":{}}],"t":"Plain"})",
       "invalid type: map, expected unit variant Inline::Space at line 1 column 40"},
      {R"({"c":[{"t":"Space"},["Space",null],[12,null]],"t":"Plain"})",
       "Plain([Space, Space, SoftBreak])"},
      {R"({"c":[{"c":"a","c":"b","t":"Str"}],"t":"Plain"})",
       "duplicate field `c` at line 1 column 47"},
      {R"({"c":[{"t":"Str","t":"Str","c":"b"}],"t":"Plain"})",
       "duplicate field `t` at line 1 column 49"},
      {R"({"c":[{"c":"a"}],"t":"Plain"})", "missing field `t` at line 1 column 29"},
      {R"({"c":[{"t":"Str"}],"t":"Plain"})", "missing field `c` at line 1 column 31"},
      {R"({"c":["x"],"t":"Plain"})",
       "invalid type: string \"x\", expected adjacently tagged enum Inline at line 1 column 23"},
  };
  // Each case is read straight from the text as a Block, and the input is printed on failure.
  for (const auto& c : cases) {
    EXPECT_EQ(from_text<Block>(c.input, read_block, show_node), c.result) << c.input;
  }
}

// Positions within a whole document read by tree_from_json: the 51-character prefix puts the
// block's first character at column 52.
TEST(JsonUnion, CodeBlockDocumentPositions) {
  const auto doc = [](std::string_view block) {
    return R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[)" + std::string(block) + "]}";
  };
  const std::string message = "invalid type: integer `5`, expected tuple variant Block::CodeBlock";
  // Column 74 is the block's closing brace, bumped past when the copy fails. 73 is the 5 itself
  // when read straight from the text, and the tag's closing quote when a member follows, so no
  // brace is bumped.
  const struct {
    std::string_view block;
    std::string_view column;
  } cases[] = {
      {R"({"c":5,"t":"CodeBlock"})", "74"},
      {R"({"t":"CodeBlock","c":5})", "73"},
      {R"({"c":5,"t":"CodeBlock","x":1})", "73"},
  };
  for (const auto& c : cases) {
    auto result = tree_from_json(doc(c.block));
    ASSERT_FALSE(result);
    EXPECT_EQ(json_error_text(result.error()),
              message + " at line 1 column " + std::string(c.column));
  }
}

TEST(JsonUnion, RecordsFromACopy) {
  // copied puts "c" before "t", so the content is buffered; otherwise it is read straight from the
  // text.
  const auto code_block = [](std::string_view content, bool copied) {
    const std::string input =
        copied ? R"({"c":)" + std::string(content) + R"(,"t":"CodeBlock"})"
               : R"({"t":"CodeBlock","c":)" + std::string(content) + "}";
    json::JsonReader r(input);
    Block b;
    auto s = json::read_block(r, b);
    return s ? debug_text(b) : json_error_text(s.error());
  };
  // Copied faults are reported at the object's end: 44 for a 22-character content, that is 5 + 22
  // + 17. Extra elements are length errors in a copy but trailing characters in the text, where
  // close_array meets them first.
  const struct {
    std::string_view content;
    std::string_view copied;
    std::string_view direct;
  } cases[] = {
      {R"([["id",[],[]],"x","y"])",
       "invalid length 3, expected 2 elements in sequence at line 1 column 44",
       "trailing characters at line 1 column 40"},
      {R"([["id",[],[],"k"],"x"])",
       "invalid length 4, expected 3 elements in sequence at line 1 column 44",
       "trailing characters at line 1 column 35"},
      {R"([["id",[]],"x"])", "invalid length 2, expected a tuple of size 3 at line 1 column 37",
       "invalid length 2, expected a tuple of size 3 at line 1 column 31"},
      {R"([[5],"x"])", "invalid type: integer `5`, expected a string at line 1 column 31",
       "invalid type: integer `5`, expected a string at line 1 column 24"},
      {R"([["id",[],[]]])",
       "invalid length 1, expected tuple variant Block::CodeBlock with 2 elements at line 1 column 36",
       "invalid length 1, expected tuple variant Block::CodeBlock with 2 elements at line 1 column 35"},
      {R"([["id",[],[["k","v","w"]]],"x"])",
       "invalid length 3, expected 2 elements in sequence at line 1 column 53",
       "trailing characters at line 1 column 42"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_block(c.content, true), c.copied) << c.content;
    EXPECT_EQ(code_block(c.content, false), c.direct) << c.content;
  }
}

TEST(JsonUnion, CitationsAndIntegersFromACopy) {
  // Citation members without citationHash, which each case appends itself or leaves out.
  const std::string fields =
      R"("citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"NormalCitation"},"citationNoteNum":1)";
  // "c" comes before "t", so every citation here is read from a copy.
  const auto cite = [](std::string_view citation) {
    return R"({"c":[[)" + std::string(citation) + R"(],[]],"t":"Cite"})";
  };
  const std::string ok_text =
      R"(Cite([Citation { citation_id: "k", citation_prefix: [], citation_suffix: [], )"
      R"(citation_mode: NormalCitation, citation_note_num: 1, citation_hash: 2 }], []))";
  // The citation as a six-element array, which the copy accepts in place of the object.
  const std::string array = R"("k",[],[],{"t":"NormalCitation"},1,2)";
  // 1e400 in an extra member fails while buffering, so its column 133 is a real position and
  // survives the suffix strip; the other messages lose their suffix.
  const struct {
    std::string citation;
    std::string copied;
  } cases[] = {
      {"{" + fields + R"(,"citationHash":2})", ok_text},
      {"{" + fields + R"(,"x":[1e400],"citationHash":2})", "number out of range at line 1 column 133"},
      {"{" + fields + R"(,"x":true,"citationHash":2})", ok_text},
      {"[" + array + "]", ok_text},
      {"[" + array + ",7]", "invalid length 7, expected 6 elements in sequence"},
      {"[" + array.substr(0, array.size() - 2) + "]",
       "invalid length 5, expected struct Citation with 6 elements"},
      {R"({"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationNoteNum":1,"citationHash":2})",
       "missing field `citationMode`"},
      {R"({"citationId":"k","citationId":"j"})", "duplicate field `citationId`"},
      {R"({"citationId":5,"citationId":"j"})", "invalid type: integer `5`, expected a string"},
      {R"("k")", "invalid type: string \"k\", expected struct Citation"},
      {"5", "invalid type: integer `5`, expected struct Citation"},
  };
  for (const auto& c : cases) {
    const std::string input = cite(c.citation);
    std::string got = from_text<Inline>(input, read_inline, show_node);
    // Messages from the copy all point past the closing brace of the union object.
    const std::string suffix = " at line 1 column " + std::to_string(input.size());
    // The suffix is removed only when present; success texts and buffering errors keep their own
    // endings.
    if (got.size() > suffix.size() && got.ends_with(suffix)) got.resize(got.size() - suffix.size());
    EXPECT_EQ(got, c.copied) << input;
  }

  // Header levels read from a copy, so the integer checks are the copy's and the messages have no
  // position.
  const auto header = [](std::string_view level) {
    return from_copy<Block>(R"({"t":"Header","c":[)" + std::string(level) + R"(,["",[],[]],[]]})",
                            read_block, show_node);
  };
  // The i64 limits 9223372036854775807 and -9223372036854775808 are accepted, and one past the
  // maximum is an invalid value.
  EXPECT_EQ(header("9223372036854775807"),
            R"(Header(9223372036854775807, Attr { identifier: "", classes: [], attributes: [] }, []))");
  EXPECT_EQ(header("-9223372036854775808"),
            R"(Header(-9223372036854775808, Attr { identifier: "", classes: [], attributes: [] }, []))");
  EXPECT_EQ(header("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(header("1.0"), "invalid type: floating point `1.0`, expected i64");
  // -0 is held as a float in the copy and shown as -0.0, so it is refused as an integer.
  EXPECT_EQ(header("-0"), "invalid type: floating point `-0.0`, expected i64");
  EXPECT_EQ(header("\"1\""), "invalid type: string \"1\", expected i64");
}

// Alignment, ColWidth, MetaValue, the short caption and lists, in both modes.
TEST(JsonUnion, SmallUnionsAndLists) {
  // Enum values shown as integers, the variant number cast back: AlignLeft 0, AlignRight 1,
  // AlignDefault 3.
  const auto show_index = [](const auto& v) { return std::to_string(static_cast<int>(v)); };
  const auto alignment = [](auto& in, Alignment& a) { return json::read_alignment(in, a); };
  const auto width = [](auto& in, ColWidth& w) { return json::read_col_width(in, w); };
  // An empty width prints as ColWidthDefault; a set width prints its number.
  const auto show_width = [](const ColWidth& w) {
    std::string s = "ColWidthDefault";
    if (w.width) {
      s = "ColWidth(";
      append_debug_double(*w.width, s);
      s += ')';
    }
    return s;
  };
  // Integer array tags: the text rejects them, while the copy takes an index below the name count,
  // so [2,null] is 2 but [4,null] is out of range.
  const struct {
    std::string_view input;
    std::string_view text;
    std::string_view copy;
  } alignments[] = {
      {R"({"t":"AlignLeft"})", "0", "0"},
      {R"({"t":"AlignLeft","c":null})", "0", "0"},
      {R"({"c":null,"t":"AlignDefault"})", "3", "3"},
      {R"(["AlignRight",null])", "1", "1"},
      {R"(["AlignLeft"])",
       "invalid length 1, expected adjacently tagged enum Alignment at line 1 column 13",
       "invalid length 1, expected adjacently tagged enum Alignment"},
      {R"({"t":"AlignLeft","c":{}})",
       "invalid type: map, expected unit variant Alignment::AlignLeft at line 1 column 21",
       "invalid type: map, expected unit variant Alignment::AlignLeft"},
      {"[2,null]", "invalid type: integer `2`, expected variant identifier at line 1 column 2",
       "2"},
      {"[4,null]", "invalid type: integer `4`, expected variant identifier at line 1 column 2",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"t":"Left"})",
       "unknown variant `Left`, expected one of `AlignLeft`, `AlignRight`, `AlignCenter`, "
       "`AlignDefault` at line 1 column 11",
       "unknown variant `Left`, expected one of `AlignLeft`, `AlignRight`, `AlignCenter`, "
       "`AlignDefault`"},
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum Alignment at line 1 column 4",
       "invalid type: boolean `true`, expected adjacently tagged enum Alignment"},
  };
  for (const auto& c : alignments) {
    EXPECT_EQ(from_text<Alignment>(c.input, alignment, show_index), c.text) << c.input;
    EXPECT_EQ(from_copy<Alignment>(c.input, alignment, show_index), c.copy) << c.input;
  }

  // From a copy, [1,null] is ColWidthDefault, variant 1. Null content for ColWidth is rejected
  // because variant 0 needs an f64.
  const struct {
    std::string_view input;
    std::string_view text;
    std::string_view copy;
  } widths[] = {
      {R"({"t":"ColWidth","c":1})", "ColWidth(1.0)", "ColWidth(1.0)"},
      {R"({"t":"ColWidth","c":-0.5})", "ColWidth(-0.5)", "ColWidth(-0.5)"},
      {R"({"t":"ColWidth","c":18446744073709551615})", "ColWidth(1.8446744073709552e19)",
       "ColWidth(1.8446744073709552e19)"},
      {R"(["ColWidth",0.25])", "ColWidth(0.25)", "ColWidth(0.25)"},
      {R"({"t":"ColWidthDefault"})", "ColWidthDefault", "ColWidthDefault"},
      {R"(["ColWidthDefault",null])", "ColWidthDefault", "ColWidthDefault"},
      {"[1,null]", "invalid type: integer `1`, expected variant identifier at line 1 column 2",
       "ColWidthDefault"},
      {"[2,null]", "invalid type: integer `2`, expected variant identifier at line 1 column 2",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"t":"ColWidth","c":null})", "invalid type: null, expected f64 at line 1 column 24",
       "invalid type: null, expected f64"},
      {R"({"t":"ColWidth"})", "missing field `c` at line 1 column 16", "missing field `c`"},
      {R"({"t":"ColWidthDefault","c":0})",
       "invalid type: integer `0`, expected unit variant ColWidth::ColWidthDefault at line 1 column 28",
       "invalid type: integer `0`, expected unit variant ColWidth::ColWidthDefault"},
      {R"({"t":"Width"})",
       "unknown variant `Width`, expected `ColWidth` or `ColWidthDefault` at line 1 column 12",
       "unknown variant `Width`, expected `ColWidth` or `ColWidthDefault`"},
  };
  for (const auto& c : widths) {
    EXPECT_EQ(from_text<ColWidth>(c.input, width, show_width), c.text) << c.input;
    EXPECT_EQ(from_copy<ColWidth>(c.input, width, show_width), c.copy) << c.input;
  }

  const auto meta = [](auto& in, MetaValue& m) { return json::read_meta_value(in, m); };
  // The value as the writer puts it under a metadata key.
  const auto show_meta = [](const MetaValue& m) {
    // The value is written inside a document and cut back out, so both modes are compared in the
    // writer's own form.
    Pandoc doc;
    doc.meta.insert_or_assign("k", m);
    const std::string json = tree_to_json(doc);
    // Plus 6 skips the six characters :{"k":, and the value ends just before },"blocks".
    const std::size_t begin = json.find(":{\"k\":") + 6;
    return json.substr(begin, json.find("},\"blocks\"") - begin);
  };
  // The duplicate key b keeps its later value in both modes, and the written map lists a before b.
  const struct {
    std::string_view input;
    std::string_view text;
    std::string_view copy;
  } metas[] = {
      {R"({"t":"MetaMap","c":{"b":{"t":"MetaBool","c":true},"a":{"t":"MetaString","c":"x"},"b":{"t":"MetaBool","c":false}}})",
       R"({"t":"MetaMap","c":{"a":{"t":"MetaString","c":"x"},"b":{"t":"MetaBool","c":false}}})",
       R"({"t":"MetaMap","c":{"a":{"t":"MetaString","c":"x"},"b":{"t":"MetaBool","c":false}}})"},
      {R"({"c":[{"t":"MetaBool","c":true},["MetaString","s"]],"t":"MetaList"})",
       R"({"t":"MetaList","c":[{"t":"MetaBool","c":true},{"t":"MetaString","c":"s"}]})",
       R"({"t":"MetaList","c":[{"t":"MetaBool","c":true},{"t":"MetaString","c":"s"}]})"},
      {R"({"t":"MetaBool","c":1})", "invalid type: integer `1`, expected a boolean at line 1 column 21",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"t":"MetaString"})", "missing field `c` at line 1 column 18", "missing field `c`"},
      {R"({"t":"MetaMap","c":[]})", "invalid type: sequence, expected a map at line 1 column 19",
       "invalid type: sequence, expected a map"},
      {R"({"t":"MetaList","c":{}})", "invalid type: map, expected a sequence at line 1 column 20",
       "invalid type: map, expected a sequence"},
      {R"({"t":"MetaInlines","c":"x"})",
       "invalid type: string \"x\", expected a sequence at line 1 column 26",
       "invalid type: string \"x\", expected a sequence"},
      {R"(["MetaBool"])", "invalid length 1, expected adjacently tagged enum MetaValue at line 1 column 12",
       "invalid length 1, expected adjacently tagged enum MetaValue"},
      {"[2,true]", "invalid type: integer `2`, expected variant identifier at line 1 column 2",
       R"({"t":"MetaBool","c":true})"},
      {"[6,true]", "invalid type: integer `6`, expected variant identifier at line 1 column 2",
       "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"({"t":"Meta"})",
       "unknown variant `Meta`, expected one of `MetaMap`, `MetaList`, `MetaBool`, `MetaString`, "
       "`MetaInlines`, `MetaBlocks` at line 1 column 11",
       "unknown variant `Meta`, expected one of `MetaMap`, `MetaList`, `MetaBool`, `MetaString`, "
       "`MetaInlines`, `MetaBlocks`"},
  };
  for (const auto& c : metas) {
    EXPECT_EQ(from_text<MetaValue>(c.input, meta, show_meta), c.text) << c.input;
    EXPECT_EQ(from_copy<MetaValue>(c.input, meta, show_meta), c.copy) << c.input;
  }

  // nul fails while buffering as well, so both modes give the same positioned message. A null
  // short caption is None, and [] is Some([]).
  const struct {
    std::string_view input;
    std::string_view text;
    std::string_view copy;
  } blocks[] = {
      {R"({"t":"Figure","c":[["",[],[]],[null,[]],[]]})",
       R"(Figure(Attr { identifier: "", classes: [], attributes: [] }, Caption { short: None, blocks: [] }, []))",
       R"(Figure(Attr { identifier: "", classes: [], attributes: [] }, Caption { short: None, blocks: [] }, []))"},
      {R"({"t":"Figure","c":[["",[],[]],[[],[]],[]]})",
       R"(Figure(Attr { identifier: "", classes: [], attributes: [] }, Caption { short: Some([]), blocks: [] }, []))",
       R"(Figure(Attr { identifier: "", classes: [], attributes: [] }, Caption { short: Some([]), blocks: [] }, []))"},
      {R"({"t":"Figure","c":[["",[],[]],[nul,[]],[]]})", "expected ident at line 1 column 35",
       "expected ident at line 1 column 35"},
      {R"({"t":"Figure","c":[["",[],[]],[5,[]],[]]})",
       "invalid type: integer `5`, expected a sequence at line 1 column 32",
       "invalid type: integer `5`, expected a sequence"},
      {R"({"t":"BulletList","c":[[]]})", "BulletList([[]])", "BulletList([[]])"},
      {R"({"t":"BulletList","c":[]})", "BulletList([])", "BulletList([])"},
      {R"({"t":"RawBlock","c":[5,"x"]})",
       "invalid type: integer `5`, expected a string at line 1 column 22",
       "invalid type: integer `5`, expected a string"},
      {R"({"t":"Div","c":[["",[],[]],[{"t":"Plain","c":[]},7]]})",
       "invalid type: integer `7`, expected adjacently tagged enum Block at line 1 column 50",
       "invalid type: integer `7`, expected adjacently tagged enum Block"},
  };
  for (const auto& c : blocks) {
    EXPECT_EQ(from_text<Block>(c.input, read_block, show_node), c.text) << c.input;
    EXPECT_EQ(from_copy<Block>(c.input, read_block, show_node), c.copy) << c.input;
  }
}

// A hundred thousand unit blocks inside a "c" that comes before its "t", so the whole list is
// buffered and then read from the copy.
TEST(JsonUnion, LargeCopiedList) {
  constexpr std::size_t kCount = 100000;
  std::string input = R"({"c":[)";
  // A comma precedes each element but the first, keeping the array valid.
  for (std::size_t i = 0; i < kCount; ++i) input += i ? R"(,{"t":"HorizontalRule"})" : R"({"t":"HorizontalRule"})";
  input += R"(],"t":"BlockQuote"})";
  json::JsonReader r(input);
  Block b;
  ASSERT_TRUE(json::read_block(r, b));
  // 5 is BlockQuote's position among the Block variants, in kBlockNames order.
  ASSERT_EQ(b.index(), 5U);
  EXPECT_EQ(std::get<BlockQuote>(b).blocks.size(), kCount);
}

}  // namespace
}  // namespace vel::ast
