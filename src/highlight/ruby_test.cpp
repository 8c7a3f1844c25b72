// The Ruby lexer.
#include "highlight/lexers.hpp"
#include "highlight/test_support.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

// The regex cases turn on regex_can_start: a '/' after "=", "if", "(" or "," opens a regex, while
// one after a value is division.
TEST(RubyLexer, RegexAgainstDivision) {
  // "f(/a/, /b" and "foo( /a/" show the space rule: the NormalTok before the '/' ends in a space,
  // so it is an operator, while in "foo(/a/,/b" it ends in ',' and opens a regex that runs to the
  // line end.
  expect_lines("ruby", {
      {"x = 5 / 2", {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "}, {DecValTok, "5"},
                     {NormalTok, " "}, {OperatorTok, "/"}, {NormalTok, " "}, {DecValTok, "2"}}},
      {"x = /ab+c/i", {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                       {SpecialStringTok, "/ab+c/i"}}},
      {"if /\\d+/", {{ControlFlowTok, "if"}, {NormalTok, " "}, {SpecialStringTok, "/"},
                     {SpecialCharTok, "\\d"}, {SpecialStringTok, "+/"}}},
      {"foo(/a/,/b", {{NormalTok, "foo("}, {SpecialStringTok, "/a/"}, {NormalTok, ","},
                      {SpecialStringTok, "/b"}}},
      {"f(/a/, /b", {{NormalTok, "f("}, {SpecialStringTok, "/a/"}, {NormalTok, ", "},
                     {OperatorTok, "/"}, {NormalTok, "b"}}},
      {"foo( /a/", {{NormalTok, "foo( "}, {OperatorTok, "/"}, {NormalTok, "a"},
                    {OperatorTok, "/"}}},
      {"/x/ =~ y", {{SpecialStringTok, "/x/"}, {NormalTok, " "}, {OperatorTok, "=~"},
                    {NormalTok, " y"}}},
  });
}

// Here-documents span lines through the HighlightState handed to highlight_block, which the test
// inspects afterwards.
TEST(RubyLexer, HereDocuments) {
  HighlightState state;
  // In "  text #{name} #{" the first interpolation has its closing brace and is lexed as code, the
  // second has none and stays body text; the empty line gives no tokens at all.
  auto lines =
      highlight_block("ruby", {"x = <<~EOS", "  text #{name} #{", "", "  EOS", "y"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                                 {OperatorTok, "<<~"}, {ControlFlowTok, "EOS"}}));
  EXPECT_EQ(lines[1], (TokenLine{{DocumentationTok, "  text "}, {SpecialCharTok, "#{"},
                                 {NormalTok, "name"}, {SpecialCharTok, "}"},
                                 {DocumentationTok, " #{"}}));
  EXPECT_TRUE(lines[2].empty());
  // The indented "  EOS" ends the document and clears the terminator, so "y" is ordinary code
  // again.
  EXPECT_EQ(lines[3], (TokenLine{{DocumentationTok, "  "}, {ControlFlowTok, "EOS"}}));
  EXPECT_EQ(lines[4], (TokenLine{{NormalTok, "y"}}));
  EXPECT_FALSE(state.heredoc_terminator);

  // The quoted marker keeps its quotes in the ControlFlowTok and turns off expansion, so "a #{b}"
  // is one DocumentationTok; "EOSX" does not end the body, but " EOS\t" does after trimming.
  lines = highlight_block("ruby", {"x = <<'EOS'", "a #{b}", "EOSX", " EOS\t"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                                 {OperatorTok, "<<"}, {ControlFlowTok, "'EOS'"}}));
  EXPECT_EQ(lines[1], (TokenLine{{DocumentationTok, "a #{b}"}}));
  EXPECT_EQ(lines[2], (TokenLine{{DocumentationTok, "EOSX"}}));
  EXPECT_EQ(lines[3], (TokenLine{{DocumentationTok, " "}, {ControlFlowTok, "EOS"},
                                 {DocumentationTok, "\t"}}));

  // Where the preceding token does not allow a regex, "<<" is the shift operator and the name is a
  // plain constant, as after "puts" and for the second marker "<<B" after ", ".
  expect_lines("ruby", {
      {"a << b", {{NormalTok, "a "}, {OperatorTok, "<<"}, {NormalTok, " b"}}},
      {"puts <<EOS", {{FunctionTok, "puts"}, {NormalTok, " "}, {OperatorTok, "<<"},
                      {ConstantTok, "EOS"}}},
      {"f(<<-\"A\", <<B)", {{NormalTok, "f("}, {OperatorTok, "<<-"}, {ControlFlowTok, "\"A\""},
                             {NormalTok, ", "}, {OperatorTok, "<<"}, {ConstantTok, "B"},
                             {NormalTok, ")"}}},
  });
  // A later marker on the line replaces an earlier one; a quoted name never expands.
  state = HighlightState{};
  // From a cleared state both markers are lexed, and the second, quoted one is what the state
  // keeps.
  highlight_line("f(<<A,<<-\"B\")", "ruby", state);
  EXPECT_EQ(state.heredoc_terminator, "B");
  EXPECT_FALSE(state.heredoc_expands);
}

// "=begin" only has to start the line, and the block runs up to and including a line that starts
// with "=end".
TEST(RubyLexer, BeginEndComments) {
  HighlightState state;
  const auto lines =
      highlight_block("ruby", {"=beginning", "TODO x", "", "=end here", "y = 1"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{CommentTok, "=beginning"}}));
  EXPECT_EQ(lines[1], (TokenLine{{AlertTok, "TODO"}, {CommentTok, " x"}}));
  EXPECT_TRUE(lines[2].empty());
  EXPECT_EQ(lines[3], (TokenLine{{CommentTok, "=end here"}}));
  EXPECT_EQ(lines[4], (TokenLine{{NormalTok, "y "}, {OperatorTok, "="}, {NormalTok, " "},
                                 {DecValTok, "1"}}));
  // line_mode back at 0 means the next line would be lexed as code.
  EXPECT_EQ(state.line_mode, 0);
  // "=begi" is too short to open a block, so it lexes as an operator and a word.
  EXPECT_EQ(highlight_one("ruby", "=begi"), (TokenLine{{OperatorTok, "="}, {NormalTok, "begi"}}));
}

// Character literals need exactly one code point between single quotes; the long double-quoted
// case nests a string inside an interpolation and ends with an escape and a '#' that opens
// nothing.
TEST(RubyLexer, StringsAndLiterals) {
  // The percent cases cover each type letter's class, the fallback to the "%" operator when no
  // usable delimiter follows, and a multibyte delimiter.
  expect_lines("ruby", {
      {"'a'", {{CharTok, "'a'"}}},
      {"'é'", {{CharTok, "'é'"}}},
      {"'ab'", {{VerbatimStringTok, "'ab'"}}},
      {"'\\n'", {{VerbatimStringTok, "'\\n'"}}},
      {"'open", {{VerbatimStringTok, "'open"}}},
      {"\"a #{b + \"c\"} d\\n#\"", {{StringTok, "\"a "}, {SpecialCharTok, "#{"},
                                     {NormalTok, "b "}, {OperatorTok, "+"}, {NormalTok, " "},
                                     {StringTok, "\"c\""}, {SpecialCharTok, "}"},
                                     {StringTok, " d"}, {SpecialCharTok, "\\n"},
                                     {StringTok, "#\""}}},
      {"\"#{x", {{StringTok, "\""}, {SpecialCharTok, "#{"}, {NormalTok, "x"}}},
      {"\"a\\", {{StringTok, "\"a"}, {SpecialCharTok, "\\"}}},
      {"%w(a b)", {{OtherTok, "%w("}, {VerbatimStringTok, "a b"}, {OtherTok, ")"}}},
      {"%i[a] %s{b} %x<ls> %Q|q| %(p) %r!x", {{OtherTok, "%i["}, {VerbatimStringTok, "a"},
                                             {OtherTok, "]"}, {NormalTok, " "},
                                             {OtherTok, "%s{"}, {WarningTok, "b"},
                                             {OtherTok, "}"}, {NormalTok, " "},
                                             {OtherTok, "%x<"}, {InformationTok, "ls"},
                                             {OtherTok, ">"}, {NormalTok, " "},
                                             {OtherTok, "%Q|"}, {StringTok, "q"},
                                             {OtherTok, "|"}, {NormalTok, " "},
                                             {OtherTok, "%("}, {StringTok, "p"},
                                             {OtherTok, ")"}, {NormalTok, " "},
                                             {OtherTok, "%r!"}, {StringTok, "x"}}},
      {"%→a→", {{OtherTok, "%→"}, {StringTok, "a"}, {OtherTok, "→"}}},
      {"x % 3", {{NormalTok, "x "}, {OperatorTok, "%"}, {NormalTok, " "}, {DecValTok, "3"}}},
      {"x%3", {{NormalTok, "x"}, {OperatorTok, "%"}, {DecValTok, "3"}}},
      {"%w", {{OperatorTok, "%"}, {NormalTok, "w"}}},
      {"%", {{OperatorTok, "%"}}},
  });
}

TEST(RubyLexer, WordsSymbolsAndLabels) {
  // After "def", "key:" is not a label until "self" or ';' clears that; in "a.b!=c" the '!' stays
  // out of the name because '=' follows; in the ternary the ':' stays an operator because a space
  // follows it.
  expect_lines("ruby", {
      {"{ key: 1 }", {{OperatorTok, "{"}, {NormalTok, " "}, {WarningTok, "key:"},
                      {NormalTok, " "}, {DecValTok, "1"}, {NormalTok, " "}, {OperatorTok, "}"}}},
      {"def key: 1", {{ControlFlowTok, "def"}, {NormalTok, " key"}, {OperatorTok, ":"},
                      {NormalTok, " "}, {DecValTok, "1"}}},
      {"def self.x(key: 1)", {{ControlFlowTok, "def"}, {NormalTok, " "}, {DecValTok, "self"},
                              {AttributeTok, ".x"}, {NormalTok, "("}, {WarningTok, "key:"},
                              {NormalTok, " "}, {DecValTok, "1"}, {NormalTok, ")"}}},
      {"def f; g(a: 1)", {{ControlFlowTok, "def"}, {NormalTok, " f; g("}, {WarningTok, "a:"},
                          {NormalTok, " "},
                          {DecValTok, "1"}, {NormalTok, ")"}}},
      {"Foo::Bar", {{DataTypeTok, "Foo"}, {OperatorTok, "::"}, {DataTypeTok, "Bar"}}},
      {"FOO_BAR X1 Été", {{ConstantTok, "FOO_BAR"}, {NormalTok, " "}, {ConstantTok, "X1"},
                          {NormalTok, " Été"}}},
      {"x=:sym :a? ::B", {{NormalTok, "x"}, {OperatorTok, "="}, {WarningTok, ":sym"},
                          {NormalTok, " "}, {WarningTok, ":a?"}, {NormalTok, " "},
                          {OperatorTok, "::"}, {ConstantTok, "B"}}},
      {"obj.empty?", {{NormalTok, "obj"}, {AttributeTok, ".empty?"}}},
      {"a.b!=c", {{NormalTok, "a"}, {AttributeTok, ".b"}, {OperatorTok, "!="}, {NormalTok, "c"}}},
      {"a.B .", {{NormalTok, "a"}, {AttributeTok, "."}, {ConstantTok, "B"}, {NormalTok, " "},
                 {AttributeTok, "."}}},
      {"@x @@y @ $0 $! $: $", {{OtherTok, "@x"}, {NormalTok, " "}, {OtherTok, "@@y"},
                               {NormalTok, " "}, {OtherTok, "@"}, {NormalTok, " "},
                               {VariableTok, "$0"}, {NormalTok, " "}, {VariableTok, "$!"},
                               {NormalTok, " "}, {VariableTok, "$:"}, {NormalTok, " "},
                               {VariableTok, "$"}}},
      {"a[1]", {{NormalTok, "a"}, {KeywordTok, "["}, {DecValTok, "1"}, {KeywordTok, "]"}}},
      {"x.nil? ? puts : raise", {{NormalTok, "x"}, {AttributeTok, ".nil?"}, {NormalTok, " "},
                                 {OperatorTok, "?"}, {NormalTok, " "}, {FunctionTok, "puts"},
                                 {NormalTok, " "}, {OperatorTok, ":"}, {NormalTok, " "},
                                 {FunctionTok, "raise"}}},
      {"attr_reader :a # TODO", {{OtherTok, "attr_reader"}, {NormalTok, " "},
                                 {WarningTok, ":a"}, {NormalTok, " "}, {CommentTok, "# "},
                                 {AlertTok, "TODO"}}},
  });
}

TEST(RubyLexer, Numbers) {
  // Fractions need a digit after the dot, exponent digits are optional, and only lowercase base
  // prefixes are recognised, so "0X1" splits into "0" and "X1".
  expect_lines("ruby", {
      {"1e5 1.5 1_000.0 1E+", {{FloatTok, "1e5"}, {NormalTok, " "}, {FloatTok, "1.5"},
                               {NormalTok, " "}, {FloatTok, "1_000.0"}, {NormalTok, " "},
                               {FloatTok, "1E+"}}},
      {"1..2", {{DecValTok, "1"}, {OperatorTok, ".."}, {DecValTok, "2"}}},
      {"3.times", {{DecValTok, "3"}, {AttributeTok, ".times"}}},
      {"0x1F 0b 017 0o7_7", {{BaseNTok, "0x1F"}, {NormalTok, " "}, {BaseNTok, "0b"},
                             {NormalTok, " "}, {BaseNTok, "017"}, {NormalTok, " "},
                             {BaseNTok, "0o7_7"}}},
      {"0X1", {{DecValTok, "0"}, {ConstantTok, "X1"}}},
  });
}

// The exported helpers are checked directly: word classes from letter case, the '?'/'!' suffix
// rule, and the regex decision from the nearest non-blank earlier token.
TEST(RubyLexer, WordHelpers) {
  EXPECT_EQ(ruby_word_class("Foo"), DataTypeTok);
  EXPECT_EQ(ruby_word_class("ÉTÉ"), ConstantTok);
  EXPECT_EQ(ruby_word_class("defined?"), ControlFlowTok);
  EXPECT_EQ(ruby_word_class("x"), NormalTok);
  EXPECT_EQ(ruby_identifier_end("ab?=", 0), 2u);
  EXPECT_EQ(ruby_identifier_end("ab!", 0), 3u);
  EXPECT_EQ(ruby_identifier_end("?a", 0), 0u);
  // An empty token line counts as a line start, where a regex may begin.
  EXPECT_TRUE(regex_can_start({}));
  // Trailing blank tokens are skipped before the keyword is checked.
  EXPECT_TRUE(regex_can_start({{ControlFlowTok, "when"}, {NormalTok, "  "}}));
  EXPECT_FALSE(regex_can_start({{ControlFlowTok, "end"}}));
  // A class that regex_can_start does not list, such as SpecialCharTok, rules a regex out.
  EXPECT_FALSE(regex_can_start({{SpecialCharTok, "#{"}}));
  EXPECT_TRUE(regex_can_start({{OperatorTok, "||"}}));
}

}  // namespace
}  // namespace vel::highlight
