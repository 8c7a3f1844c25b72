// The Rust lexer.
#include "highlight/test_support.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

TEST(RustLexer, AttributesMacrosAndPaths) {
  expect_lines("rust", {
      {"#[derive(Debug, Clone)]",
       {{AttributeTok, "#["}, {NormalTok, "derive"}, {AttributeTok, "("}, {BuiltInTok, "Debug"},
        {OperatorTok, ","}, {NormalTok, " "}, {BuiltInTok, "Clone"}, {AttributeTok, ")]"}}},
      {"#![allow(dead_code)] f(x)",
       {{AttributeTok, "#!["}, {NormalTok, "allow"}, {AttributeTok, "("}, {NormalTok, "dead_code"},
        {AttributeTok, ")]"}, {NormalTok, " f(x)"}}},
      {"vec![1, 2]", {{PreprocessorTok, "vec!"}, {NormalTok, "["}, {DecValTok, "1"},
                      {OperatorTok, ","}, {NormalTok, " "}, {DecValTok, "2"}, {NormalTok, "]"}}},
      {"a!=b", {{PreprocessorTok, "a!"}, {OperatorTok, "="}, {NormalTok, "b"}}},
      {"println!(\"{}\", x);", {{PreprocessorTok, "println!"}, {NormalTok, "("},
                                 {StringTok, "\"{}\""}, {OperatorTok, ","}, {NormalTok, " x)"},
                                 {OperatorTok, ";"}}},
      {"std::io::Result", {{PreprocessorTok, "std::io::"}, {DataTypeTok, "Result"}}},
      {"Self::new", {{DataTypeTok, "Self"}, {PreprocessorTok, "::"}, {NormalTok, "new"}}},
      {"a::<T>", {{PreprocessorTok, "a::"}, {OperatorTok, "<"}, {NormalTok, "T"},
                  {OperatorTok, ">"}}},
      {"x=//y", {{NormalTok, "x"}, {OperatorTok, "=//"}, {NormalTok, "y"}}},
      {"let mut x: Option<u8> = None;",
       {{KeywordTok, "let"}, {NormalTok, " "}, {KeywordTok, "mut"}, {NormalTok, " x"},
        {OperatorTok, ":"}, {NormalTok, " "}, {DataTypeTok, "Option"}, {OperatorTok, "<"},
        {DataTypeTok, "u8"}, {OperatorTok, ">"}, {NormalTok, " "}, {OperatorTok, "="},
        {NormalTok, " "}, {ConstantTok, "None"}, {OperatorTok, ";"}}},
      {"x = 1; // TODO", {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                          {DecValTok, "1"}, {OperatorTok, ";"}, {NormalTok, " "},
                          {CommentTok, "// "}, {AlertTok, "TODO"}}},
  });
}

// Hex, underscored with a type suffix, float and even the range "1..10" each stay one DecValTok;
// only an exponent's sign breaks out, so "1.5e-3" gives "1.5e", "-" and "3".
TEST(RustLexer, NumbersAreNeverSplitByKind) {
  expect_lines("rust", {
      {"0x1F 1.5 1_000u32 1..10", {{DecValTok, "0x1F"}, {NormalTok, " "}, {DecValTok, "1.5"},
                                   {NormalTok, " "}, {DecValTok, "1_000u32"}, {NormalTok, " "},
                                   {DecValTok, "1..10"}}},
      {"1.5e-3", {{DecValTok, "1.5e"}, {OperatorTok, "-"}, {DecValTok, "3"}}},
  });
}

// A raw string closes only at a quote followed by as many "#" as it opened with, and an unclosed
// one runs to the end of the line. Raw forms ("r", "br") have no escapes, while in "b\"\\xff\""
// only "\\x" is SpecialCharTok. Consecutive escapes merge into one SpecialCharTok run.
TEST(RustLexer, Strings) {
  expect_lines("rust", {
      {"r#\"a \"b\" c\"#;", {{StringTok, "r#\"a \"b\" c\"#"}, {OperatorTok, ";"}}},
      // Fewer "#" than opened do not close; further "#" after the closer are code.
      {"r##\"a\"#b\"## x", {{StringTok, "r##\"a\"#b\"##"}, {NormalTok, " x"}}},
      {"r#\"a\"##", {{StringTok, "r#\"a\"#"}, {NormalTok, "#"}}},
      {"r#\"open", {{StringTok, "r#\"open"}}},
      {"br\"\\n\"", {{StringTok, "br\"\\n\""}}},
      {"b\"\\xff\"", {{StringTok, "b\""}, {SpecialCharTok, "\\x"}, {StringTok, "ff\""}}},
      {"\"a\\é\\\"b\"", {{StringTok, "\"a"}, {SpecialCharTok, "\\é\\\""}, {StringTok, "b\""}}},
      {"#\"x\"#", {{StringTok, "#\"x\""}, {NormalTok, "#"}}},
      {"\"ends \\", {{StringTok, "\"ends "}, {SpecialCharTok, "\\"}}},
      {"r#type ###", {{NormalTok, "r#"}, {KeywordTok, "type"}, {NormalTok, " ###"}}},
  });
  // Rust strings carry nothing across lines: the second line starts in code, so "x" is NormalTok
  // and its quote opens a new string.
  const auto lines = highlight_block("rust", {"\"abc", "x\""});
  EXPECT_EQ(lines[1], (TokenLine{{NormalTok, "x"}, {StringTok, "\""}}));
}

TEST(RustLexer, CharacterLiteralsAgainstLifetimes) {
  expect_lines("rust", {
      {"'a'", {{CharTok, "'a'"}}},
      {"'é'", {{CharTok, "'é'"}}},
      {"'\\n'", {{CharTok, "'"}, {SpecialCharTok, "\\n"}, {CharTok, "'"}}},
      {"'\\''", {{CharTok, "'"}, {SpecialCharTok, "\\'"}, {CharTok, "'"}}},
      {"'\\u{41}'", {{OtherTok, "'"}, {NormalTok, "\\u"}, {OperatorTok, "{"}, {DecValTok, "41"},
                     {OperatorTok, "}"}, {OtherTok, "'"}}},
      {"'\\x41'", {{OtherTok, "'"}, {NormalTok, "\\x41"}, {OtherTok, "'"}}},
      {"'", {{OtherTok, "'"}}},
      {"'\\", {{OtherTok, "'"}, {NormalTok, "\\"}}},
      {"fn f<'a>(x: &'a str)",
       {{KeywordTok, "fn"}, {NormalTok, " f"}, {OperatorTok, "<"}, {OtherTok, "'a"},
        {OperatorTok, ">"}, {NormalTok, "(x"}, {OperatorTok, ":"}, {NormalTok, " "},
        {OperatorTok, "&"}, {OtherTok, "'a"}, {NormalTok, " "}, {DataTypeTok, "str"},
        {NormalTok, ")"}}},
      {"b'a'", {{NormalTok, "b"}, {CharTok, "'a'"}}},
  });
}

TEST(RustLexer, NestedBlockCommentsCarryTheirDepth) {
  expect_lines("rust", {
      {"/* outer /* inner */ still comment */ code",
       {{CommentTok, "/* outer /* inner */ still comment */"}, {NormalTok, " code"}}},
  });
  HighlightState state;
  // The empty middle line gives no tokens but keeps depth 2; the third line's two closers bring it
  // to 0, so " y" is code.
  auto lines = highlight_block("rust", {"/* a /* b", "", "*/ x */ y"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{CommentTok, "/* a /* b"}}));
  EXPECT_TRUE(lines[1].empty());
  EXPECT_EQ(lines[2], (TokenLine{{CommentTok, "*/ x */"}, {NormalTok, " y"}}));
  EXPECT_EQ(state.block_comment_depth, 0u);

  state = HighlightState{};
  state.block_comment_depth = 1;
  EXPECT_EQ(highlight_line("/* x */ y */ z", "rust", state),
            (TokenLine{{CommentTok, "/* x */ y */"}, {NormalTok, " z"}}));
  // The state is at 0 after the line above, so three openers with no closer leave depth 3.
  highlight_line("/* a /* b /*", "rust", state);
  EXPECT_EQ(state.block_comment_depth, 3u);
}

// Attribute bracket depth is not kept in HighlightState, so the second line starts in plain code
// and its closers are all NormalTok.
TEST(RustLexer, AttributeDepthLastsOneLine) {
  const auto lines = highlight_block("rust", {"#[cfg(all(", "x))]"});
  EXPECT_EQ(lines[0], (TokenLine{{AttributeTok, "#["}, {NormalTok, "cfg"}, {AttributeTok, "("},
                                 {NormalTok, "all"}, {AttributeTok, "("}}));
  EXPECT_EQ(lines[1], (TokenLine{{NormalTok, "x))]"}}));
}

}  // namespace
}  // namespace vel::highlight
