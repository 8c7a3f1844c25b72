// The C and Python lexer.
#include "highlight/lexers.hpp"
#include "highlight/test_support.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

TEST(CLexer, Directives) {
  expect_lines("c", {
      {"#include <stdio.h> // io",
       {{PreprocessorTok, "#include "},
        {ImportTok, "<stdio.h>"},
        {PreprocessorTok, " "},
        {CommentTok, "// io"}}},
      {"#include_next <x>", {{PreprocessorTok, "#include_next "}, {ImportTok, "<x>"}}},
      {"  # include \"a.h", {{PreprocessorTok, "  # include "}, {ImportTok, "\"a.h"}}},
      {"#include", {{PreprocessorTok, "#include"}}},
      {"#define MAX 10", {{PreprocessorTok, "#define MAX "}, {DecValTok, "10"}}},
      {"#if defined(X) /* c */", {{PreprocessorTok, "#if defined(X) "}, {CommentTok, "/* c */"}}},
      {"#defined X", {{PreprocessorTok, "#defined X"}}},
      {"##pragma once", {{PreprocessorTok, "##pragma once"}}},
      {"x ## y", {{NormalTok, "x "}, {OperatorTok, "##"}, {NormalTok, " y"}}},
  });
}

// A trailing backslash keeps the directive open. Each continuation line starts in PreprocessorTok,
// but brackets, operators, digits and the backslash itself still split out of it. "  - 2" has no
// trailing backslash, so the fourth line is lexed as plain C again.
TEST(CLexer, DirectiveContinuedWithBackslash) {
  HighlightState state;
  // The same state object is threaded through all four lines; this is what lets the second and
  // third lines know they continue a directive.
  const auto lines = highlight_block("c", {"#define F(x) \\", "  (x + 1) \\", "  - 2", "int y;"},
                                     &state);
  EXPECT_EQ(lines[0], (TokenLine{{PreprocessorTok, "#define F"},
                                 {OperatorTok, "("},
                                 {PreprocessorTok, "x"},
                                 {OperatorTok, ")"},
                                 {PreprocessorTok, " "},
                                 {OperatorTok, "\\"}}));
  EXPECT_EQ(lines[1], (TokenLine{{PreprocessorTok, "  "},
                                 {OperatorTok, "("},
                                 {PreprocessorTok, "x "},
                                 {OperatorTok, "+"},
                                 {PreprocessorTok, " "},
                                 {DecValTok, "1"},
                                 {OperatorTok, ")"},
                                 {PreprocessorTok, " "},
                                 {OperatorTok, "\\"}}));
  EXPECT_EQ(lines[2], (TokenLine{{PreprocessorTok, "  "}, {OperatorTok, "-"},
                                 {PreprocessorTok, " "}, {DecValTok, "2"}}));
  EXPECT_EQ(lines[3], (TokenLine{{DataTypeTok, "int"}, {NormalTok, " y"}, {OperatorTok, ";"}}));
  // After the continued directive ends, line_mode is back to zero, so the directive mode does not
  // leak into the block that follows.
  EXPECT_EQ(state.line_mode, 0);
}

// When a block comment opens inside a directive, the comment decides how the next line starts, not
// the backslash continuation.
TEST(CLexer, BlockCommentOpenInDirectiveWins) {
  HighlightState state;
  const auto lines = highlight_block("c", {"#define X /* a \\", "b */ x"}, &state);
  // The trailing backslash is swallowed into the comment text here rather than split out as
  // OperatorTok, because the comment is still open at the end of the line.
  EXPECT_EQ(lines[0], (TokenLine{{PreprocessorTok, "#define X "}, {CommentTok, "/* a \\"}}));
  EXPECT_EQ(lines[1], (TokenLine{{CommentTok, "b */"}, {NormalTok, " x"}}));
}

// A leading zero makes "0755" a BaseNTok, while a bare "0" stays DecValTok. In "1.;" the dot has
// no digit or exponent after it, so it joins the ";" operator run instead of forming a float.
// Exponent forms such as "1.e3", and even "2E" with no digits, become FloatTok. Suffix letters
// split off as BuiltInTok, except where they are hex digits, as the b in "0xFFb". In "0b102z" the
// digit 2 stays in the literal and only z is a suffix. An underscore ends a C number.
TEST(CLexer, NumbersOperatorsAndWords) {
  expect_lines("c", {
      {"x = 0755;", {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                     {BaseNTok, "0755"}, {OperatorTok, ";"}}},
      {"0", {{DecValTok, "0"}}},
      {"1e-5", {{FloatTok, "1e-5"}}},
      {"1.;", {{DecValTok, "1"}, {OperatorTok, ".;"}}},
      {"1.e3 2E", {{FloatTok, "1.e3"}, {NormalTok, " "}, {FloatTok, "2E"}}},
      {"10UL", {{DecValTok, "10"}, {BuiltInTok, "UL"}}},
      {"1.5f", {{FloatTok, "1.5"}, {BuiltInTok, "f"}}},
      {"0x1Fu", {{BaseNTok, "0x1F"}, {BuiltInTok, "u"}}},
      {"0xFFb", {{BaseNTok, "0xFFb"}}},
      {"0x", {{BaseNTok, "0x"}}},
      {"0b102z", {{BaseNTok, "0b102"}, {BuiltInTok, "z"}}},
      {"1_000", {{DecValTok, "1"}, {NormalTok, "_000"}}},
      {"x=//y", {{NormalTok, "x"}, {OperatorTok, "=//"}, {NormalTok, "y"}}},
      {"a ? b : c", {{NormalTok, "a "}, {OperatorTok, "?"}, {NormalTok, " b "},
                     {OperatorTok, ":"}, {NormalTok, " c"}}},
      {"static_assert(size_t)", {{KeywordTok, "static_assert"}, {OperatorTok, "("},
                                 {DataTypeTok, "size_t"}, {OperatorTok, ")"}}},
      {"Int intx int2 ïnt", {{NormalTok, "Int intx int2 ïnt"}}},
      {"return x \\", {{ControlFlowTok, "return"}, {NormalTok, " x "}, {OperatorTok, "\\"}}},
      {"a \\ b", {{NormalTok, "a \\ b"}}},
      {"@x", {{NormalTok, "@x"}}},
  });
}

// In C, escapes are SpecialCharTok, including a backslash before a non-ASCII letter, and adjacent
// escapes merge into one token. printf specifiers with flags, width, precision and length
// modifiers are highlighted in double-quoted strings, but not in char literals. "%y" is not a
// valid specifier, and the Python-only "%(k)s" and "{x}" forms stay plain string text. An
// unterminated string ends at the end of the line, with a trailing backslash split out.
TEST(CLexer, StringsAndCharacters) {
  expect_lines("c", {
      {"char c = '\\n';", {{DataTypeTok, "char"}, {NormalTok, " c "}, {OperatorTok, "="},
                           {NormalTok, " "}, {CharTok, "'"}, {SpecialCharTok, "\\n"},
                           {CharTok, "'"}, {OperatorTok, ";"}}},
      {"'\\é'", {{CharTok, "'"}, {SpecialCharTok, "\\é"}, {CharTok, "'"}}},
      {"\"a\\\"b\\\\\\t\"", {{StringTok, "\"a"}, {SpecialCharTok, "\\\""}, {StringTok, "b"},
                             {SpecialCharTok, "\\\\\\t"}, {StringTok, "\""}}},
      {"\"%5.2f %-08lld %zu % d %y %%\"",
       {{StringTok, "\""}, {SpecialCharTok, "%5.2f"}, {StringTok, " "},
        {SpecialCharTok, "%-08lld"}, {StringTok, " "}, {SpecialCharTok, "%zu"},
        {StringTok, " "}, {SpecialCharTok, "% d"}, {StringTok, " %y "},
        {SpecialCharTok, "%%"}, {StringTok, "\""}}},
      {"\"%(k)s {x}\"", {{StringTok, "\"%(k)s {x}\""}}},
      {"'%d'", {{CharTok, "'%d'"}}},
      {"\"open \\", {{StringTok, "\"open "}, {OperatorTok, "\\"}}},
      {"\"never closed", {{StringTok, "\"never closed"}}},
  });
  // A C string left open without a trailing backslash does not carry over. The state after the
  // line equals a default-constructed one.
  HighlightState state;
  highlight_line("\"open", "c", state);
  EXPECT_EQ(state, HighlightState{});
}

TEST(CLexer, BlockCommentCarriesAcrossLines) {
  HighlightState state;
  const auto lines = highlight_block("c", {"int a; /* a", "", "  TODO", "b */ int x; /* c */ y"},
                                     &state);
  EXPECT_EQ(lines[0], (TokenLine{{DataTypeTok, "int"}, {NormalTok, " a"}, {OperatorTok, ";"},
                                 {NormalTok, " "}, {CommentTok, "/* a"}}));
  EXPECT_TRUE(lines[1].empty());
  EXPECT_EQ(lines[2], (TokenLine{{CommentTok, "  "}, {AlertTok, "TODO"}}));
  EXPECT_EQ(lines[3], (TokenLine{{CommentTok, "b */"}, {NormalTok, " "}, {DataTypeTok, "int"},
                                 {NormalTok, " x"}, {OperatorTok, ";"}, {NormalTok, " "},
                                 {CommentTok, "/* c */"}, {NormalTok, " y"}}));
  EXPECT_EQ(state.line_mode, 0);
  EXPECT_EQ(highlight_one("c", "/*/ x */"), (TokenLine{{CommentTok, "/*/ x */"}}));
}

// Inside an f-string replacement field, the code is lexed as Python, so len is a BuiltInTok. Dots
// are SpecialCharTok only at the top level of the field, so the dot inside "b(c.d)" stays
// NormalTok. From "!" or ":" up to the closing brace, the whole spec is one SpecialCharTok,
// including nested "{w}", a doubled "}}", and an unclosed spec that swallows the quote. Escapes
// here are CharTok, and "%d" is not highlighted.
TEST(PythonLexer, FStrings) {
  expect_lines("python", {
      {"print(f'{x!r:>10} {y.z}')",
       {{BuiltInTok, "print"}, {NormalTok, "("}, {SpecialStringTok, "f'"},
        {SpecialCharTok, "{"}, {NormalTok, "x"}, {SpecialCharTok, "!r:>10}"},
        {SpecialStringTok, " "}, {SpecialCharTok, "{"}, {NormalTok, "y"},
        {SpecialCharTok, "."}, {NormalTok, "z"}, {SpecialCharTok, "}"},
        {SpecialStringTok, "'"}, {NormalTok, ")"}}},
      {"f'{a.b(c.d).e:>{w}}'",
       {{SpecialStringTok, "f'"}, {SpecialCharTok, "{"}, {NormalTok, "a"},
        {SpecialCharTok, "."}, {NormalTok, "b(c.d)"}, {SpecialCharTok, "."},
        {NormalTok, "e"}, {SpecialCharTok, ":>{w}}"},
        {SpecialStringTok, "'"}}},
      {"F\"{len(s)} %d\"",
       {{SpecialStringTok, "F\""}, {SpecialCharTok, "{"}, {BuiltInTok, "len"},
        {NormalTok, "(s)"}, {SpecialCharTok, "}"}, {SpecialStringTok, " %d\""}}},
      {"f'{x}}'", {{SpecialStringTok, "f'"}, {SpecialCharTok, "{"}, {NormalTok, "x"},
                   {SpecialCharTok, "}}"}, {SpecialStringTok, "'"}}},
      {"f'a\\n{1}'", {{SpecialStringTok, "f'a"}, {CharTok, "\\n"}, {SpecialCharTok, "{"},
                      {DecValTok, "1"}, {SpecialCharTok, "}"}, {SpecialStringTok, "'"}}},
      {"f'{x:'", {{SpecialStringTok, "f'"}, {SpecialCharTok, "{"}, {NormalTok, "x"},
                  {SpecialCharTok, ":'"}}},
  });
}

TEST(PythonLexer, StringsEscapesAndSpecifiers) {
  expect_lines("python", {
      {"s = '%d items' % n",
       {{NormalTok, "s "}, {OperatorTok, "="}, {NormalTok, " "}, {StringTok, "'"},
        {SpecialCharTok, "%d"}, {StringTok, " items'"}, {NormalTok, " "},
        {OperatorTok, "%"}, {NormalTok, " n"}}},
      {"'%d items' % n", {{DocstringTok, "'%d items'"}, {NormalTok, " "},
                          {OperatorTok, "%"}, {NormalTok, " n"}}},
      {"x = '%(name)s {k} %y'",
       {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "}, {StringTok, "'"},
        {SpecialCharTok, "%(name)s"}, {StringTok, " "}, {SpecialCharTok, "{k}"},
        {StringTok, " %y'"}}},
      {"s = '\\q'", {{NormalTok, "s "}, {OperatorTok, "="}, {NormalTok, " "},
                     {StringTok, "'"}, {ErrorTok, "\\"}, {StringTok, "q'"}}},
      {"x='\\x4g\\x41\\101\\8\\u00e9\\U0001F600\\N{DASH}\\N\\é'",
       {{NormalTok, "x"}, {OperatorTok, "="}, {StringTok, "'"}, {ErrorTok, "\\"},
        {StringTok, "x4g"}, {CharTok, "\\x41\\101"}, {ErrorTok, "\\"}, {StringTok, "8"},
        {CharTok, "\\u00e9\\U0001F600\\N{DASH}"}, {ErrorTok, "\\"}, {StringTok, "N"},
        {ErrorTok, "\\"}, {StringTok, "é'"}}},
      {"x = b'\\x4'", {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                       {StringTok, "b'"}, {ErrorTok, "\\"}, {StringTok, "x4'"}}},
      {"x = u'{a}' rb'\\d'", {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                             {StringTok, "u'"}, {SpecialCharTok, "{a}"}, {StringTok, "'"},
                             {NormalTok, " "}, {VerbatimStringTok, "rb'"},
                             {DecValTok, "\\d"}, {VerbatimStringTok, "'"}}},
      {"x = Rb'\\d{a}' bar'x'", {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                                {VerbatimStringTok, "Rb'\\d{a}'"}, {NormalTok, " bar"},
                                {StringTok, "'x'"}}},
  });
}

// Raw strings with a lowercase r are lexed as regexes. Group openers split by kind: "(?i)" is
// FunctionTok, "(?#c)" is CommentTok, "(?P=n)" is VariableTok, "(?:" is NormalTok, and lookahead
// parentheses are ExtensionTok. In the class "[^]a\]\d-]", the "]" right after "^" is a literal,
// so the class ends only at the final "]". "{2,5}" and "{3}" are quantifiers, but "{x}" is not. An
// unclosed "(?#" or "[" falls back to the simpler tokens shown.
TEST(PythonLexer, RegexRawStrings) {
  expect_lines("python", {
      {"p = r'\\d+(?P<n>\\w)'",
       {{NormalTok, "p "}, {OperatorTok, "="}, {NormalTok, " "}, {VerbatimStringTok, "r'"},
        {DecValTok, "\\d"}, {OperatorTok, "+"}, {KeywordTok, "("}, {FunctionTok, "?P<n>"},
        {DecValTok, "\\w"}, {KeywordTok, ")"}, {VerbatimStringTok, "'"}}},
      {"p = r'(?i)(?#c)(?P=n)(?:a)(?=b)(?<!c)'",
       {{NormalTok, "p "}, {OperatorTok, "="}, {NormalTok, " "}, {VerbatimStringTok, "r'"},
        {FunctionTok, "(?i)"}, {CommentTok, "(?#c)"}, {VariableTok, "(?P=n)"},
        {NormalTok, "(?:"}, {VerbatimStringTok, "a"}, {NormalTok, ")"},
        {ExtensionTok, "("}, {FunctionTok, "?="}, {VerbatimStringTok, "b"},
        {ExtensionTok, ")"}, {KeywordTok, "("}, {FunctionTok, "?<"},
        {VerbatimStringTok, "!c"}, {KeywordTok, ")"}, {VerbatimStringTok, "'"}}},
      {"p = r'[^]a\\]\\d-]{2,5}{x}a{3}|$.^'",
       {{NormalTok, "p "}, {OperatorTok, "="}, {NormalTok, " "}, {VerbatimStringTok, "r'"},
        {PreprocessorTok, "[^]a"}, {CharTok, "\\]"}, {DecValTok, "\\d"},
        {PreprocessorTok, "-]"}, {OperatorTok, "{2,5}"}, {VerbatimStringTok, "{x}a"},
        {OperatorTok, "{3}"}, {ControlFlowTok, "|"}, {DecValTok, "$.^"},
        {VerbatimStringTok, "'"}}},
      {"p = rf'{x}(a'", {{NormalTok, "p "}, {OperatorTok, "="}, {NormalTok, " "},
                         {VerbatimStringTok, "rf'"}, {SpecialCharTok, "{"}, {NormalTok, "x"},
                         {SpecialCharTok, "}"}, {KeywordTok, "("}, {VerbatimStringTok, "a'"}}},
      {"p = r'(?#x'", {{NormalTok, "p "}, {OperatorTok, "="}, {NormalTok, " "},
                       {VerbatimStringTok, "r'"}, {KeywordTok, "("}, {OperatorTok, "?"},
                       {VerbatimStringTok, "#x'"}}},
      {"p = r'[ab", {{NormalTok, "p "}, {OperatorTok, "="}, {NormalTok, " "},
                     {VerbatimStringTok, "r'"}, {PreprocessorTok, "[ab"}}},
  });
}

TEST(PythonLexer, TripleQuotedStringsCarryAcrossLines) {
  {
    HighlightState state;
    const auto lines = highlight_block(
        "python", {"\"\"\"Doc {x} TODO", "", "more {y} %d", "end\"\"\"  # TODO c"}, &state);
    EXPECT_EQ(lines[0], (TokenLine{{DocstringTok, "\"\"\"Doc "}, {SpecialCharTok, "{x}"},
                                   {DocstringTok, " TODO"}}));
    EXPECT_TRUE(lines[1].empty());
    EXPECT_EQ(lines[2], (TokenLine{{DocstringTok, "more {y} %d"}}));
    EXPECT_EQ(lines[3], (TokenLine{{DocstringTok, "end\"\"\""}, {NormalTok, "  "},
                                   {CommentTok, "# "}, {AlertTok, "TODO"},
                                   {CommentTok, " c"}}));
    // After the closing quotes, open_quote is cleared.
    EXPECT_FALSE(state.open_quote);
  }
  {
    // With no state passed in, the f''' string still carries within the block. A trailing
    // backslash inside it splits out as OperatorTok without ending the string.
    const auto lines = highlight_block("python", {"s = f'''a {x}", "%d {y} \\", "b''' + 1"});
    EXPECT_EQ(lines[0], (TokenLine{{NormalTok, "s "}, {OperatorTok, "="}, {NormalTok, " "},
                                   {SpecialStringTok, "f'''a "}, {SpecialCharTok, "{"},
                                   {NormalTok, "x"}, {SpecialCharTok, "}"}}));
    EXPECT_EQ(lines[1], (TokenLine{{SpecialCharTok, "%d"}, {SpecialStringTok, " "},
                                   {SpecialCharTok, "{y}"}, {SpecialStringTok, " "},
                                   {OperatorTok, "\\"}}));
    EXPECT_EQ(lines[2], (TokenLine{{SpecialStringTok, "b'''"}, {NormalTok, " "},
                                   {OperatorTok, "+"}, {NormalTok, " "}, {DecValTok, "1"}}));
  }
  {
    // A plain triple-quoted string that is not at the start of a line is StringTok and carries to
    // the next line. Its trailing backslash is likewise split out.
    const auto lines = highlight_block("python", {"s = \"\"\"abc\\", "def\"\"\""});
    EXPECT_EQ(lines[0], (TokenLine{{NormalTok, "s "}, {OperatorTok, "="}, {NormalTok, " "},
                                   {StringTok, "\"\"\"abc"}, {OperatorTok, "\\"}}));
    EXPECT_EQ(lines[1], (TokenLine{{StringTok, "def\"\"\""}}));
  }
}

// A capital-R triple string after code is one VerbatimStringTok and does not carry, so open_quote
// stays false.
TEST(PythonLexer, RawStringPrefixesDecideWhatCarries) {
  HighlightState state;
  EXPECT_EQ(highlight_line("x = R'''abc", "python", state),
            (TokenLine{{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                       {VerbatimStringTok, "R'''abc"}}));
  EXPECT_FALSE(state.open_quote);

  // A lowercase r''' string does carry, keeping its regex tokens across lines. Here "#c" becomes a
  // CommentTok inside it, and "'''" closes it on the third line.
  const auto lines = highlight_block("python", {"x = r'''(a#c", "", "|b)''' # z"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "},
                                 {VerbatimStringTok, "r'''"}, {KeywordTok, "("},
                                 {VerbatimStringTok, "a"}, {CommentTok, "#c"}}));
  EXPECT_TRUE(lines[1].empty());
  EXPECT_EQ(lines[2], (TokenLine{{ControlFlowTok, "|"}, {VerbatimStringTok, "b"},
                                 {KeywordTok, ")"}, {VerbatimStringTok, "'''"},
                                 {NormalTok, " "}, {CommentTok, "# z"}}));
  EXPECT_FALSE(state.open_quote);

  // At the start of a line both are docstrings, and both carry.
  for (std::string_view first : {"R'''abc", "r'''abc"}) {
    const auto doc = highlight_block("python", {first, "x'''"}, &state);
    EXPECT_EQ(doc[0], (TokenLine{{DocstringTok, std::string(first)}})) << first;
    EXPECT_EQ(doc[1], (TokenLine{{DocstringTok, "x'''"}})) << first;
  }
}

// A string counts as a docstring only at the start of a line while bracket depth is zero. "'s'"
// inside the parentheses is StringTok, and "'d'" after the ")" is a DocstringTok. An f-string at
// the start of a line stays SpecialStringTok. A b-string there is a docstring, but a second string
// later on the same line is not.
TEST(PythonLexer, DocstringsNeedLineStartOutsideBrackets) {
  const auto lines = highlight_block("python", {"x = (", "    's',", ")", "    'd'"});
  EXPECT_EQ(lines[1], (TokenLine{{NormalTok, "    "}, {StringTok, "'s'"}, {NormalTok, ","}}));
  EXPECT_EQ(lines[3], (TokenLine{{NormalTok, "    "}, {DocstringTok, "'d'"}}));
  expect_lines("python", {
      {"f'x'", {{SpecialStringTok, "f'x'"}}},
      {"b'x' 'y'", {{DocstringTok, "b'x'"}, {NormalTok, " "}, {StringTok, "'y'"}}},
  });
}

// "@" followed by a name, even after indentation, forms an AttributeTok that includes dotted
// parts; "a @ b" stays NormalTok. match and case become ControlFlowTok only in the shapes "match
// x:" and "case _:". Assignment, a call, a bare word, a trailing space, or two spaces before the
// subject all keep them NormalTok. Python numbers accept underscores and 0o, and j splits off as a
// suffix.
TEST(PythonLexer, WordsOperatorsAndDecorators) {
  expect_lines("python", {
      {"@property", {{AttributeTok, "@property"}}},
      {"  @app.route(1)", {{NormalTok, "  "}, {AttributeTok, "@app.route"}, {NormalTok, "("},
                           {DecValTok, "1"}, {NormalTok, ")"}}},
      {"a @ b", {{NormalTok, "a @ b"}}},
      {"x := 5", {{NormalTok, "x "}, {OperatorTok, ":="}, {NormalTok, " "}, {DecValTok, "5"}}},
      {"match x:", {{ControlFlowTok, "match"}, {NormalTok, " x:"}}},
      {"match = 1", {{NormalTok, "match "}, {OperatorTok, "="}, {NormalTok, " "},
                     {DecValTok, "1"}}},
      {"match(x)", {{NormalTok, "match(x)"}}},
      {"match", {{NormalTok, "match"}}},
      {"match ", {{NormalTok, "match "}}},
      {"case  _:", {{NormalTok, "case  _:"}}},
      {"case _:", {{ControlFlowTok, "case"}, {NormalTok, " _:"}}},
      {"from a import b as c", {{ImportTok, "from"}, {NormalTok, " a "}, {ImportTok, "import"},
                                {NormalTok, " b "}, {ImportTok, "as"}, {NormalTok, " c"}}},
      {"def __init__(self): pass", {{KeywordTok, "def"}, {NormalTok, " "},
                                    {FunctionTok, "__init__"}, {NormalTok, "("},
                                    {VariableTok, "self"}, {NormalTok, "): "}, {ControlFlowTok, "pass"}}},
      {"1_000 0o17 1e5j 2.5", {{DecValTok, "1_000"}, {NormalTok, " "}, {BaseNTok, "0o17"},
                               {NormalTok, " "}, {FloatTok, "1e5"}, {BuiltInTok, "j"},
                               {NormalTok, " "}, {FloatTok, "2.5"}}},
      {"a.b", {{NormalTok, "a.b"}}},
      {"x = 1 \\", {{NormalTok, "x "}, {OperatorTok, "="}, {NormalTok, " "}, {DecValTok, "1"},
                    {NormalTok, " "}, {OperatorTok, "\\"}}},
      {"ValueError", {{PreprocessorTok, "ValueError"}}},
  });
}

// Python tracks bracket depth for docstring detection. Three openers give a depth of three. Six
// closers then bring it only to zero, never below.
TEST(PythonLexer, BracketDepthCountsOnlyNormalBrackets) {
  HighlightState state;
  highlight_line("f({[", "python", state);
  EXPECT_EQ(state.bracket_depth, 3u);
  highlight_line(")]})))", "python", state);
  EXPECT_EQ(state.bracket_depth, 0u);
  // The C lexer does not update bracket_depth, so it stays zero after the same openers.
  highlight_line("f({[", "c", state);
  EXPECT_EQ(state.bracket_depth, 0u);
}

// scan_format_spec returns the length of the specifier at the very start of its text, or nullopt
// if there is none there. For example, "%-08lld x" gives 7, covering "%-08lld". "x%d" fails
// because it does not start with "%", and "%5" fails because it has no conversion. "%(name)s" is
// accepted only with the Python conversions. "%r" is accepted only for Python, and "%a" only for
// C, so each language's format_conversions string decides which letters end a spec.
TEST(FormatSpec, MatchesPrintfSpecifiers) {
  const std::string_view c_conv = c_language().format_conversions;
  const std::string_view py_conv = python_language().format_conversions;
  const struct {
    std::string_view text;
    std::string_view conversions;
    std::optional<std::size_t> length;
  } cases[] = {
      {"%%", c_conv, 2},          {"%5.2f", c_conv, 5},    {"%-08lld x", c_conv, 7},
      {"%zu", c_conv, 3},         {"% d", py_conv, 3},     {"%(name)s", py_conv, 8},
      {"%(name)s", c_conv, std::nullopt},                  {"%(name", py_conv, std::nullopt},
      {"%(a)", py_conv, std::nullopt},                     {"%y", c_conv, std::nullopt},
      {"%z", py_conv, std::nullopt},                       {"%", c_conv, std::nullopt},
      {"x%d", c_conv, std::nullopt},                       {"%5", c_conv, std::nullopt},
      {"%r", py_conv, 2},         {"%a", c_conv, 2},       {"%a", py_conv, std::nullopt},
  };
  for (const auto& c : cases) {
    // The text is streamed into each failure message so a failing case names its input.
    EXPECT_EQ(scan_format_spec(c.text, c.conversions), c.length) << c.text;
  }
}

}  // namespace
}  // namespace vel::highlight
